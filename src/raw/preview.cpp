#include "raw/preview.h"

#include "raw/tiff.h"

#include <algorithm>
#include <cstring>

namespace qm::raw {
namespace {

// Where the last end-of-image search started and what it found. A file full
// of start markers without any end marker would otherwise be searched to its
// end once per candidate.
struct EoiMemo {
  std::size_t from = 0;
  std::optional<std::size_t> found;  // position of the FF of FF D9
  bool valid = false;
};

// First FF D9 at or after `from` (the FF at the last byte has no follower and
// ends the search without a result).
std::optional<std::size_t> find_eoi(ByteSpan b, std::size_t from, EoiMemo& memo) {
  if (memo.valid && from >= memo.from && (!memo.found || from <= *memo.found)) return memo.found;
  std::optional<std::size_t> result;
  const std::size_t n = b.size();
  std::size_t q = from;
  while (q < n) {
    const void* hit = std::memchr(b.data() + q, 0xFF, n - q);
    if (!hit) break;
    q = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - b.data());
    if (q + 1 >= n) break;
    if (b[q + 1] == 0xD9) {
      result = q;
      break;
    }
    q += 1;
  }
  memo = EoiMemo{from, result, true};
  return result;
}

std::uint32_t be16(ByteSpan b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }

// Walks one candidate's markers starting at m (just after its FF D8). Answers
// the found JPEG, or nothing when the candidate is given up.
std::optional<EmbeddedJpeg> walk_candidate(ByteSpan b, std::size_t p, EoiMemo& memo) {
  const std::size_t L = b.size();
  std::size_t m = p + 2;
  std::size_t budget_used = 0;
  std::uint32_t width = 0, height = 0;
  bool have_frame = false;
  for (;;) {
    std::size_t k = 0, pos = m, f = 0;
    std::uint8_t c = 0;
    for (;;) {
      if (budget_used + k >= 64) return std::nullopt;
      if (pos >= L || b[pos] != 0xFF || pos + 1 >= L) return std::nullopt;
      ++k;
      if (b[pos + 1] == 0xFF) {
        ++pos;
        continue;
      }
      c = b[pos + 1];
      f = pos;
      break;
    }
    if (c == 0x00 || c == 0x01 || (c >= 0xD0 && c <= 0xD9)) return std::nullopt;
    if (f + 3 >= L) return std::nullopt;
    const std::size_t n = be16(b, f + 2);
    if (n < 2) return std::nullopt;
    if (c == 0xC0 || c == 0xC1 || c == 0xC2) {
      if (f + 8 >= L) return std::nullopt;
      height = be16(b, f + 5);
      width = be16(b, f + 7);
      if (width == 0 || height == 0) return std::nullopt;
      have_frame = true;
    } else if (c == 0xC3 || (c >= 0xC5 && c <= 0xC7) || (c >= 0xC9 && c <= 0xCB) ||
               (c >= 0xCD && c <= 0xCF)) {
      return std::nullopt;
    } else if (c == 0xDA) {
      if (!have_frame) return std::nullopt;
      const auto q = find_eoi(b, f + 2 + n, memo);
      if (!q) return std::nullopt;
      return EmbeddedJpeg{p, *q + 2 - p, width, height};
    }
    budget_used += k;
    m = f + 2 + n;
  }
}

// The Orientation of the first directory of the TIFF structure that starts at
// `offset`; with `types` given, the entry counts only when its type is one of them.
std::optional<std::uint32_t> tiff_orientation_typed(ByteSpan bytes, std::size_t offset,
                                                    std::initializer_list<std::uint16_t> types) {
  if (offset > bytes.size()) return std::nullopt;
  ByteSpan t = bytes.subspan(offset);
  if (t.size() < 2) return std::nullopt;
  TiffView view{t, true};
  if (t[0] == 'I' && t[1] == 'I') view.little_endian = true;
  else if (t[0] == 'M' && t[1] == 'M') view.little_endian = false;
  else return std::nullopt;
  if (t.size() < 4) return std::nullopt;
  const std::uint32_t mark = view.u16_unchecked(2);
  if (mark != 42 && mark != 85 && mark != 0x4F52 && mark != 0x5352) return std::nullopt;
  if (t.size() < 8) return std::nullopt;
  const auto ifd = read_ifd(view, view.u32_unchecked(4));
  if (!ifd) return std::nullopt;
  const auto entry = find_entry(ifd->entries, tag::Orientation);
  if (!entry) return std::nullopt;
  if (types.size() && std::find(types.begin(), types.end(), entry->type) == types.end())
    return std::nullopt;
  const auto values = read_tag_values(view, *entry);
  if (values.empty() || values[0] < 1 || values[0] > 8) return std::nullopt;
  return values[0];
}

}  // namespace

std::optional<EmbeddedJpeg> find_embedded_jpeg(ByteSpan b) {
  const std::size_t L = b.size();
  if (L < 4) return std::nullopt;
  std::optional<EmbeddedJpeg> best;
  EoiMemo memo;
  std::size_t s = 0;
  while (s < L) {
    const void* hit = std::memchr(b.data() + s, 0xFF, L - s);
    if (!hit) break;
    const std::size_t p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - b.data());
    std::optional<EmbeddedJpeg> found;
    if (p + 2 < L && b[p + 1] == 0xD8 && b[p + 2] == 0xFF) found = walk_candidate(b, p, memo);
    if (!found) {
      if (!(p + 4 < L)) break;
      s = p + 1;
      continue;
    }
    const std::uint64_t area = std::uint64_t{found->width} * found->height;
    if (found->width >= 160 &&
        (!best || area > std::uint64_t{best->width} * best->height))
      best = found;
    const std::size_t q = found->start + found->length - 2;
    if (!(q + 5 < L)) break;
    s = q + 2;
  }
  return best;
}

bool is_raw_path(std::string_view path) {
  // The last component, as a path's components read: trailing separators
  // and "." components do not count.
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  if (path == "." || path == "/") return false;
  const auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;  // every RAW extension has three ASCII letters
  char lower[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const unsigned char c = static_cast<unsigned char>(ext[i]);
    if (c >= 0x80) return false;
    lower[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  const std::string_view key(lower, 3);
  return std::find(RAW_EXTENSIONS.begin(), RAW_EXTENSIONS.end(), key) != RAW_EXTENSIONS.end();
}

std::optional<std::uint32_t> tiff_orientation_at(ByteSpan bytes, std::size_t offset) {
  // Integer reads accept every type that yields integer values.
  return tiff_orientation_typed(bytes, offset, {});
}

std::optional<std::uint32_t> preview_exif_orientation(ByteSpan j) {
  // Walk the JPEG's segments up to its scan and read the first "Exif" APP1.
  const std::size_t L = j.size();
  if (L < 4 || j[0] != 0xFF || j[1] != 0xD8) return std::nullopt;
  std::size_t m = 2;
  while (m + 4 <= L) {
    if (j[m] != 0xFF) return std::nullopt;
    const std::uint8_t c = j[m + 1];
    if (c == 0xFF) {
      ++m;
      continue;
    }
    if (c == 0xDA || c == 0xD9) return std::nullopt;
    if ((c >= 0xD0 && c <= 0xD7) || c == 0x01) {
      m += 2;
      continue;
    }
    const std::size_t n = be16(j, m + 2);
    if (n < 2 || m + 2 + n > L) return std::nullopt;
    if (c == 0xE1 && n >= 8 && std::memcmp(j.data() + m + 4, "Exif\0\0", 6) == 0) {
      // The primary image's Orientation counts only as BYTE, SHORT or LONG.
      return tiff_orientation_typed(j.subspan(0, m + 2 + n), m + 10, {1, 3, 4});
    }
    m += 2 + n;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> container_orientation(ByteSpan bytes) {
  if (auto o = tiff_orientation_at(bytes, 0)) return o;
  const std::size_t L = bytes.size();
  if (L < 4) return std::nullopt;
  const std::size_t limit = std::min<std::size_t>(L, 0x100000);
  static constexpr std::uint8_t tag[4] = {'C', 'M', 'T', '1'};
  const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(limit);
  const auto it = std::search(bytes.begin(), end, tag, tag + 4);
  if (it == end) return std::nullopt;
  return tiff_orientation_at(bytes, static_cast<std::size_t>(it - bytes.begin()) + 4);
}

}  // namespace qm::raw
