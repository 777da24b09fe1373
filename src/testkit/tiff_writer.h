#pragma once
// Builds TIFF-structured files byte by byte for tests: any byte order, any
// field type, entries in the order given (so tests can write repeated or
// unsorted tags), out-of-line values placed after each directory.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace qm::testkit {

struct TiffEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  Bytes data;  // the values, already in the file's byte order
};

class TiffWriter {
 public:
  // Writes the 8-byte header with the given 16-bit mark (42 for TIFF).
  explicit TiffWriter(bool little_endian = true, std::uint16_t mark = 42);

  bool little_endian() const { return le_; }

  // Appends bytes at the end of the file (word-aligned) and answers their offset.
  std::uint32_t append(ByteSpan bytes);

  // Writes a directory at the end of the file and answers its offset.
  std::uint32_t add_ifd(const std::vector<TiffEntry>& entries, std::uint32_t next_offset = 0);

  // Points the header's first-directory offset at `offset`.
  void set_first_ifd(std::uint32_t offset);

  const Bytes& bytes() const { return out_; }
  Bytes finish() const { return out_; }

  // Entry makers, encoded in this writer's byte order.
  TiffEntry bytes_entry(std::uint16_t tag, std::uint16_t type, const std::vector<std::uint8_t>& v) const;
  TiffEntry ascii(std::uint16_t tag, std::string_view text, bool nul = true) const;
  TiffEntry shorts(std::uint16_t tag, const std::vector<std::uint16_t>& v, std::uint16_t type = 3) const;
  TiffEntry longs(std::uint16_t tag, const std::vector<std::uint32_t>& v, std::uint16_t type = 4) const;
  TiffEntry rationals(std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& v,
                      std::uint16_t type = 5) const;
  // Reals as SRATIONAL with denominator 1,000,000 (exact for the decimals tests use).
  TiffEntry srationals(std::uint16_t tag, const std::vector<double>& v) const;
  TiffEntry floats(std::uint16_t tag, const std::vector<float>& v) const;
  TiffEntry doubles(std::uint16_t tag, const std::vector<double>& v) const;

  void put16(Bytes& b, std::uint16_t v) const;
  void put32(Bytes& b, std::uint32_t v) const;

 private:
  bool le_;
  Bytes out_;
};

}  // namespace qm::testkit
