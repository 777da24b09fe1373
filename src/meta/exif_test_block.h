#pragma once
// Tests only: builds small EXIF blocks (TIFF structures) entry by entry, in
// either byte order, and wraps them in the containers that carry them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace qm::testing {

struct TestEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  Bytes data;               // already in the block's byte order
  int pointer_to = -1;      // 1 EXIF, 2 GPS, 3 interop: value filled in by build()
  bool raw_offset = false;  // data holds the 4-byte value field as is
};

class ExifBlock {
 public:
  explicit ExifBlock(bool little_endian = true) : le_(little_endian) {}

  std::vector<TestEntry> ifd0, exif, gps, interop, ifd1;

  Bytes u16(std::uint16_t v) const {
    return le_ ? Bytes{std::uint8_t(v), std::uint8_t(v >> 8)} : Bytes{std::uint8_t(v >> 8), std::uint8_t(v)};
  }
  Bytes u32(std::uint32_t v) const {
    Bytes b(4);
    for (int i = 0; i < 4; ++i) b[le_ ? i : 3 - i] = std::uint8_t(v >> (8 * i));
    return b;
  }

  TestEntry ascii(std::uint16_t tag, const std::string& text, int zeros = 1) const {
    Bytes d(text.begin(), text.end());
    d.insert(d.end(), zeros, 0);
    return {tag, 2, std::uint32_t(d.size()), d};
  }
  TestEntry short_(std::uint16_t tag, std::uint16_t v) const { return {tag, 3, 1, u16(v)}; }
  TestEntry long_(std::uint16_t tag, std::uint32_t v) const { return {tag, 4, 1, u32(v)}; }
  TestEntry rational(std::uint16_t tag, std::uint32_t n, std::uint32_t d) const {
    Bytes b = u32(n);
    Bytes c = u32(d);
    b.insert(b.end(), c.begin(), c.end());
    return {tag, 5, 1, b};
  }
  TestEntry pointer(std::uint16_t tag, int which) const {
    TestEntry e{tag, 4, 1, u32(0)};
    e.pointer_to = which;
    return e;
  }
  // An entry whose 4-byte value field is written as given (offsets included).
  TestEntry raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t field) const {
    TestEntry e{tag, type, count, u32(field)};
    e.raw_offset = true;
    return e;
  }

  Bytes build() const {
    const std::vector<const std::vector<TestEntry>*> dirs = {&ifd0, &exif, &gps, &interop, &ifd1};
    std::vector<std::uint32_t> at(dirs.size(), 0);
    std::uint32_t pos = 8;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      if (i != 0 && dirs[i]->empty()) continue;
      at[i] = pos;
      pos += 2 + 12 * std::uint32_t(dirs[i]->size()) + 4;
    }
    Bytes out = le_ ? Bytes{'I', 'I', 42, 0} : Bytes{'M', 'M', 0, 42};
    append(out, u32(8));
    Bytes data;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      if (i != 0 && dirs[i]->empty()) continue;
      append(out, u16(std::uint16_t(dirs[i]->size())));
      for (const TestEntry& e : *dirs[i]) {
        append(out, u16(e.tag));
        append(out, u16(e.type));
        append(out, u32(e.count));
        if (e.pointer_to > 0) {
          append(out, u32(at[std::size_t(e.pointer_to)]));
        } else if (e.raw_offset || e.data.size() <= 4) {
          Bytes field = e.data;
          field.resize(4, 0);
          append(out, field);
        } else {
          append(out, u32(pos + std::uint32_t(data.size())));
          append(data, e.data);
          if (data.size() & 1) data.push_back(0);
        }
      }
      const bool chain_next = (i == 0 && !ifd1.empty());
      append(out, u32(chain_next ? at[4] : 0));
    }
    append(out, data);
    return out;
  }

  static void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

 private:
  bool le_;
};

// A structurally complete JPEG (not decodable) carrying the block in APP1:
// SOI, APP0, APP1 Exif, SOF0 of the given size, SOS, a few bytes, EOI.
inline Bytes jpeg_shell_with_exif(const Bytes& block, std::uint16_t width = 320,
                                  std::uint16_t height = 240) {
  Bytes out = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
  if (!block.empty()) {
    const std::size_t len = block.size() + 8;
    Bytes app1 = {0xFF, 0xE1, std::uint8_t(len >> 8), std::uint8_t(len), 'E', 'x', 'i', 'f', 0, 0};
    ExifBlock::append(out, app1);
    ExifBlock::append(out, block);
  }
  ExifBlock::append(out, {0xFF, 0xC0, 0, 17, 8, std::uint8_t(height >> 8), std::uint8_t(height),
                          std::uint8_t(width >> 8), std::uint8_t(width), 3, 1, 0x11, 0, 2, 0x11, 1,
                          3, 0x11, 1});
  ExifBlock::append(out, {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0});
  ExifBlock::append(out, {0x12, 0x34, 0x56, 0xFF, 0xD9});
  return out;
}

}  // namespace qm::testing
