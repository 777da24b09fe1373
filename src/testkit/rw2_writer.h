#pragma once
// Writes Panasonic RW2 files for tests: the "IIU" header, the private tags of
// the first directory and sensor data in Panasonic's 14-pixel block code.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "testkit/tiff_writer.h"

namespace qm::testkit {

// Panasonic's block code for a row-major W x H image. The encoder picks the
// codes nearest to the wanted samples and answers the samples a decoder will
// rebuild from them (the code is lossy: 12-bit starts, shifted deltas).
struct PanasonicCode {
  Bytes data;                           // whole 16 KiB blocks
  std::vector<std::uint16_t> decoded;  // what the code decodes to
};
PanasonicCode encode_panasonic(const std::vector<std::uint16_t>& samples, std::uint32_t width);

struct Rw2Options {
  std::uint32_t width = 0, height = 0;  // sensor size, tags 2 and 3
  std::vector<std::uint16_t> samples;  // width x height wanted samples
  std::optional<std::uint32_t> top, left, bottom, right;  // tags 4..7
  std::optional<std::uint32_t> cfa = 1;                   // tag 9
  std::optional<std::uint32_t> compression = 34316;       // tag 11
  std::optional<std::uint32_t> raw_format = 4;             // tag 45
  std::vector<std::optional<std::uint32_t>> limits = {4095, 4095, 4095};  // tags 14..16
  std::vector<std::optional<std::uint32_t>> black = {128, 128, 128};     // tags 28..30
  std::vector<std::optional<std::uint32_t>> wb = {};                     // tags 36..38
  std::optional<std::vector<std::uint32_t>> crop;  // top, left, bottom, right (tags 47..50)
  std::optional<std::string> model = "DMC-GX7";
  std::optional<std::uint32_t> orientation = 1;
  std::optional<Bytes> lens;      // tag 281 as UNDEFINED
  bool offset_in_tag_280 = true;  // else tag 273 only (280 written as 0)
  std::int64_t data_cut = 0;      // bytes dropped from the end of the data
  std::optional<Bytes> preview;   // a JPEG placed before the sensor data
  std::vector<TiffEntry> extra;   // further entries, written last
};

struct Rw2File {
  Bytes bytes;
  std::vector<std::uint16_t> decoded;  // samples the sensor data decodes to
  std::uint32_t data_offset = 0;
};
Rw2File write_rw2(const Rw2Options& o);

// A lens distortion record (tag 281): d[i] for i < 16 as signed 16-bit
// values, the low nibble of byte 14 set to `flag`.
Bytes panasonic_lens_record(const std::vector<std::int16_t>& d, std::uint8_t flag);

}  // namespace qm::testkit
