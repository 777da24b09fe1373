/*
 * Builds the file in one growing buffer, out_, and the offsets handed out are positions in it. The
 * entry makers encode values into a TiffEntry without touching that buffer; add_ifd then lays
 * entries out as a directory, while append places other blocks. The header starts with a
 * first-directory offset of zero, so the result of add_ifd has to go to set_first_ifd before a
 * reader can find the directory.
 */
#include "testkit/tiff_writer.h"

#include <bit>
#include <cmath>

namespace qm::testkit {

TiffWriter::TiffWriter(bool little_endian, std::uint16_t mark) : le_(little_endian) {
  out_.push_back(le_ ? 'I' : 'M');
  out_.push_back(le_ ? 'I' : 'M');
  put16(out_, mark);
  put32(out_, 0);
}

void TiffWriter::put16(Bytes& b, std::uint16_t v) const {
  if (le_) { b.push_back(v & 0xFF); b.push_back(v >> 8); }
  else { b.push_back(v >> 8); b.push_back(v & 0xFF); }
}

void TiffWriter::put32(Bytes& b, std::uint32_t v) const {
  if (le_) { put16(b, v & 0xFFFF); put16(b, v >> 16); }
  else { put16(b, v >> 16); put16(b, v & 0xFFFF); }
}

std::uint32_t TiffWriter::append(ByteSpan bytes) {
  // The offset is taken after the padding, so a block appended at size 11 starts at 12.
  if (out_.size() % 2) out_.push_back(0);
  const auto at = static_cast<std::uint32_t>(out_.size());
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return at;
}

std::uint32_t TiffWriter::add_ifd(const std::vector<TiffEntry>& entries, std::uint32_t next_offset) {
  if (out_.size() % 2) out_.push_back(0);
  const auto at = static_cast<std::uint32_t>(out_.size());
  Bytes dir;
  put16(dir, static_cast<std::uint16_t>(entries.size()));
  Bytes extra;
  // Out-of-line values follow the 2-byte count, the 12-byte entries and the 4-byte next offset:
  // two entries at offset 8 put them at 8 + 2 + 24 + 4 = 38. This is even because at is, so
  // padding extra by its own size keeps each value word-aligned.
  const std::uint32_t extra_start = at + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  for (const TiffEntry& e : entries) {
    put16(dir, e.tag);
    put16(dir, e.type);
    put32(dir, e.count);
    if (e.data.size() <= 4) {
      Bytes field = e.data;
      // Short values replace the offset and fill the field from the left: a big-endian SHORT 1
      // becomes 00 01 00 00.
      field.resize(4, 0);
      dir.insert(dir.end(), field.begin(), field.end());
    } else {
      if (extra.size() % 2) extra.push_back(0);
      put32(dir, extra_start + static_cast<std::uint32_t>(extra.size()));
      extra.insert(extra.end(), e.data.begin(), e.data.end());
    }
  }
  put32(dir, next_offset);
  out_.insert(out_.end(), dir.begin(), dir.end());
  out_.insert(out_.end(), extra.begin(), extra.end());
  return at;
}

void TiffWriter::set_first_ifd(std::uint32_t offset) {
  Bytes b;
  put32(b, offset);
  // Overwrites header bytes 4 to 7 in place, so the last call wins.
  std::copy(b.begin(), b.end(), out_.begin() + 4);
}

TiffEntry TiffWriter::bytes_entry(std::uint16_t tag, std::uint16_t type, const std::vector<std::uint8_t>& v) const {
  return {tag, type, static_cast<std::uint32_t>(v.size()), Bytes(v.begin(), v.end())};
}

TiffEntry TiffWriter::ascii(std::uint16_t tag, std::string_view text, bool nul) const {
  Bytes b(text.begin(), text.end());
  if (nul) b.push_back(0);
  // The count includes the terminator when there is one.
  return {tag, 2, static_cast<std::uint32_t>(b.size()), b};
}

TiffEntry TiffWriter::shorts(std::uint16_t tag, const std::vector<std::uint16_t>& v, std::uint16_t type) const {
  TiffEntry e{tag, type, static_cast<std::uint32_t>(v.size()), {}};
  for (auto x : v) put16(e.data, x);
  return e;
}

TiffEntry TiffWriter::longs(std::uint16_t tag, const std::vector<std::uint32_t>& v, std::uint16_t type) const {
  TiffEntry e{tag, type, static_cast<std::uint32_t>(v.size()), {}};
  for (auto x : v) put32(e.data, x);
  return e;
}

TiffEntry TiffWriter::rationals(std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& v,
                                std::uint16_t type) const {
  // The count is in pairs, each 8 bytes long.
  TiffEntry e{tag, type, static_cast<std::uint32_t>(v.size()), {}};
  for (auto [n, d] : v) { put32(e.data, n); put32(e.data, d); }
  return e;
}

TiffEntry TiffWriter::srationals(std::uint16_t tag, const std::vector<double>& v) const {
  TiffEntry e{tag, 10, static_cast<std::uint32_t>(v.size()), {}};
  for (double x : v) {
    // Rounds to the nearest millionth: -0.5 is stored as -500000 in two's complement. The
    // numerator fits only for magnitudes up to about 2147.
    put32(e.data, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(x * 1000000.0))));
    put32(e.data, 1000000u);
  }
  return e;
}

TiffEntry TiffWriter::floats(std::uint16_t tag, const std::vector<float>& v) const {
  TiffEntry e{tag, 11, static_cast<std::uint32_t>(v.size()), {}};
  for (float x : v) put32(e.data, std::bit_cast<std::uint32_t>(x));
  return e;
}

TiffEntry TiffWriter::doubles(std::uint16_t tag, const std::vector<double>& v) const {
  TiffEntry e{tag, 12, static_cast<std::uint32_t>(v.size()), {}};
  for (double x : v) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    // The order of the halves must follow the byte order too, since put32 only arranges bytes
    // within each half.
    if (le_) { put32(e.data, bits & 0xFFFFFFFF); put32(e.data, bits >> 32); }
    else { put32(e.data, bits >> 32); put32(e.data, bits & 0xFFFFFFFF); }
  }
  return e;
}

}  // namespace qm::testkit
