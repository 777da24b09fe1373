/*
 * Reads the directories of TIFF-structured data and decodes the values behind their tags. read_ifd
 * checks where each entry's values lie and records an absolute position; find_entry then picks an
 * entry by tag, and read_tag_values, tag_reals and tag_text decode the bytes at that position.
 * first_tag_value builds on these and serves is_raw_ifd and offset_or_first_strip. Failure travels
 * as an empty optional, list or string, so callers must test for it.
 */
#include "raw/tiff.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/utf8_text.h"

namespace qm::raw {

// Type 0 and types above 13 give 0, which makes read_ifd drop the entry.
std::uint64_t type_size(std::uint16_t type) { return type < TYPE_SIZES.size() ? TYPE_SIZES[type] : 0; }

// A directory is a 2-byte count, 12 bytes per entry and a 4-byte offset of the next one: at offset
// 8 with 3 entries, these start at 10, 22 and 34 and the next offset is at 46. A table cut short
// loses the whole directory, while an entry whose values lie outside the view is merely dropped.
std::optional<Ifd> read_ifd(const TiffView& view, std::uint64_t offset) {
  if (offset == 0 || !view.has(offset, 2)) return std::nullopt;
  const std::uint16_t count = *view.u16(offset);
  Ifd ifd;
  // A corrupt count must not reserve much before the entries are seen.
  ifd.entries.reserve(std::min<std::size_t>(count, 512));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t e = offset + 2 + 12 * i;
    // Covers the tag, type and count dereferenced below. The entry's last 4 bytes are checked
    // later, by the optional read of the offset or by the test of end.
    if (!view.has(e, 8)) return std::nullopt;
    IfdEntry entry;
    entry.tag = *view.u16(e);
    entry.type = *view.u16(e + 2);
    entry.count = *view.u32(e + 4);
    const std::uint64_t unit = type_size(entry.type);
    std::uint64_t size = 0;
    if (__builtin_mul_overflow(entry.count, unit, &size)) return std::nullopt;
    // Nothing to read: the count is 0 or the type unknown. Entries that are kept therefore have a
    // non-zero count and value size.
    if (size == 0) continue;
    // Two 16-bit values take 4 bytes and sit in the entry at e + 8; three take 6, so those 4 bytes
    // hold their offset instead.
    if (size > 4) {
      const auto at = view.u32(e + 8);
      if (!at) return std::nullopt;
      entry.value_pos = *at;
    } else {
      entry.value_pos = e + 8;
    }
    std::uint64_t end = 0;
    if (__builtin_add_overflow(entry.value_pos, size, &end)) return std::nullopt;
    // end is exclusive, so values that finish exactly at the view's last byte are kept.
    if (end > view.size()) continue;
    ifd.entries.push_back(entry);
  }
  // A file that stops right after the entries still yields its directory, with 0 for no next one.
  ifd.next_offset = view.u32(offset + 2 + 12 * std::uint64_t(count)).value_or(0);
  return ifd;
}

std::optional<IfdEntry> find_entry(std::span<const IfdEntry> entries, std::uint16_t tag) {
  for (const IfdEntry& e : entries)
    if (e.tag == tag) return e;
  return std::nullopt;
}

namespace {

std::uint64_t value_limit(const IfdEntry& entry) { return std::min(entry.count, MAX_TAG_VALUES); }

// Decodes one value as a double; an optional that comes back empty from the view stays empty in
// the result.
std::optional<double> real_at(const TiffView& view, std::uint16_t type, std::uint64_t pos) {
  switch (type) {
    case 1:
    case 7:
      return view.u8(pos);
    case 6:
      // The view reads unsigned, so signed types are reinterpreted at their own width before
      // widening: 0xFF becomes -1, not 255.
      if (auto v = view.u8(pos)) return static_cast<std::int8_t>(*v);
      return std::nullopt;
    case 3:
    case 4:
    case 13:
      if (type == 3) return view.u16(pos);
      return view.u32(pos);
    case 8:
      if (auto v = view.u16(pos)) return static_cast<std::int16_t>(*v);
      return std::nullopt;
    case 9:
      if (auto v = view.u32(pos)) return static_cast<std::int32_t>(*v);
      return std::nullopt;
    case 5: {
      auto n = view.u32(pos), d = view.u32(pos + 4);
      if (!n || !d) return std::nullopt;
      // A zero denominator yields 0, so no infinity or NaN from a rational reaches the callers.
      return *d == 0 ? 0.0 : double(*n) / double(*d);
    }
    case 10: {
      auto n = view.u32(pos), d = view.u32(pos + 4);
      if (!n || !d) return std::nullopt;
      return *d == 0 ? 0.0 : double(static_cast<std::int32_t>(*n)) / double(static_cast<std::int32_t>(*d));
    }
    case 11:
      // The bits are reinterpreted, not converted: 0x3F800000 is 1.0.
      if (auto v = view.u32(pos)) return static_cast<double>(std::bit_cast<float>(*v));
      return std::nullopt;
    case 12:
      if (auto v = view.u64(pos)) return std::bit_cast<double>(*v);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<std::uint32_t> read_tag_values(const TiffView& view, const IfdEntry& entry) {
  std::vector<std::uint32_t> out;
  const std::uint64_t unit = type_size(entry.type);
  switch (entry.type) {
    // These types have values of 1, 2 or 4 bytes, which the choice of read below relies on, and a
    // non-zero unit for the division.
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 13: break;
    default: return out;
  }
  const std::uint64_t n = value_limit(entry);
  // The reservation is bounded by what the view could hold, not by the count alone: 1000 bytes of
  // 4-byte values reserve at most 251.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, view.size() / unit + 1)));
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t pos = entry.value_pos + k * unit;
    std::optional<std::uint32_t> v;
    if (unit == 1) v = view.u8(pos);
    else if (unit == 2) v = view.u16(pos);
    else v = view.u32(pos);
    if (v) out.push_back(*v);
  }
  return out;
}

std::vector<double> tag_reals(std::span<const IfdEntry> entries, const TiffView& view, std::uint16_t tag) {
  std::vector<double> out;
  const auto entry = find_entry(entries, tag);
  if (!entry || entry->type == 2) return out;
  const std::uint64_t unit = type_size(entry->type);
  // Must come before the division by unit below.
  if (unit == 0) return out;
  const std::uint64_t n = value_limit(*entry);
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, view.size() / unit + 1)));
  for (std::uint64_t k = 0; k < n; ++k)
    if (auto v = real_at(view, entry->type, entry->value_pos + k * unit)) out.push_back(*v);
  return out;
}

std::optional<std::uint32_t> first_tag_value(std::span<const IfdEntry> entries, const TiffView& view,
                                             std::uint16_t tag) {
  const auto entry = find_entry(entries, tag);
  if (!entry) return std::nullopt;
  IfdEntry first = *entry;
  // Avoids decoding a long list for one value; min rather than plain 1 keeps an empty entry empty.
  first.count = std::min<std::uint64_t>(first.count, 1);
  const auto values = read_tag_values(view, first);
  if (values.empty()) return std::nullopt;
  return values.front();
}

namespace {

// Length in bytes of a Unicode white-space character starting at s[i], or 0.
std::size_t space_at(const std::string& s, std::size_t i) {
  // char may be signed, and then bytes from 0x80 up would never equal the constants below.
  const auto u = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::size_t left = s.size() - i;
  const std::uint8_t c = u(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (left >= 2 && c == 0xC2 && (u(i + 1) == 0x85 || u(i + 1) == 0xA0)) return 2;
  if (left >= 3 && c == 0xE1 && u(i + 1) == 0x9A && u(i + 2) == 0x80) return 3;  // U+1680
  if (left >= 3 && c == 0xE2 && u(i + 1) == 0x80) {
    const std::uint8_t d = u(i + 2);
    // U+2000 to U+200A, U+2028, U+2029 and U+202F.
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (left >= 3 && c == 0xE2 && u(i + 1) == 0x81 && u(i + 2) == 0x9F) return 3;  // U+205F
  if (left >= 3 && c == 0xE3 && u(i + 1) == 0x80 && u(i + 2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string trim_unicode_space(const std::string& s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = space_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  // Walk forward remembering where the last non-space character ended.
  std::size_t end = begin, i = begin;
  while (i < s.size()) {
    const std::size_t n = space_at(s, i);
    // end stays put on a space, so inner spaces are kept only once a later character moves it: " A
    // B " gives "A B".
    if (n) { i += n; continue; }
    std::size_t len = 1;
    const std::uint8_t c = static_cast<std::uint8_t>(s[i]);
    // The lead byte gives the character's length, so the walk never tests for a space in the
    // middle of a character.
    if (c >= 0xF0) len = 4; else if (c >= 0xE0) len = 3; else if (c >= 0xC0) len = 2;
    i = std::min(s.size(), i + len);
    end = i;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

std::string tag_text(ByteSpan file, const IfdEntry& entry) {
  if (entry.type != 1 && entry.type != 2 && entry.type != 6 && entry.type != 7) return {};
  // The bytes are read through a raw pointer below, so the whole range has to be checked here
  // first.
  if (!range_inside(file.size(), entry.value_pos, entry.count)) return {};
  std::string text = lossy_utf8(std::string_view(reinterpret_cast<const char*>(file.data()) + entry.value_pos,
                                                 static_cast<std::size_t>(entry.count)));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // space_at does not count NUL as a space, so the NULs had to go first: "ABC \0\0" becomes "ABC "
  // and then "ABC".
  return trim_unicode_space(text);
}

bool is_raw_ifd(const TiffView& view, std::span<const IfdEntry> entries) {
  const auto photometric = first_tag_value(entries, view, tag::PhotometricInterpretation);
  if (!photometric || (*photometric != PHOTOMETRIC_CFA && *photometric != PHOTOMETRIC_LINEAR_RAW)) return false;
  const auto subfile = first_tag_value(entries, view, tag::NewSubfileType);
  // Bit 0 marks a reduced-resolution image, so 1 is refused and 4 accepted; without the tag the
  // image counts as full size.
  return !subfile || (*subfile & 1u) == 0;
}

std::optional<std::uint32_t> offset_or_first_strip(std::optional<std::uint32_t> given,
                                                   std::span<const IfdEntry> entries, const TiffView& view) {
  if (given) return given;
  const auto first = first_tag_value(entries, view, tag::StripOffsets);
  // Only the strip's value is tested against 0xFFFFFFFF; given is returned as it is.
  if (!first || *first == 0xFFFFFFFFu) return std::nullopt;
  return first;
}

}  // namespace qm::raw
