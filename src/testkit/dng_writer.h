#pragma once
// Writes DNG files for tests: CFA or LinearRaw sensor data, uncompressed
// (8, 9..16 bits) or lossless JPEG, in strips or tiles, with the level,
// colour, crop and orientation tags the decoder reads. The files are meant to
// be valid for other DNG readers too.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "testkit/ljpeg_encoder.h"

namespace qm::testkit {

struct DngSpec {
  std::uint32_t width = 16;
  std::uint32_t height = 12;
  std::uint32_t samples_per_pixel = 1;
  std::uint32_t bits = 16;
  bool linear_raw = false;
  // width * height * samples_per_pixel values, row-major, samples interleaved.
  std::vector<std::uint16_t> samples;

  bool little_endian = true;
  std::uint32_t compression = 1;  // 1 uncompressed, 7 lossless JPEG
  LjpegOptions ljpeg;             // precision defaults to `bits`
  // Code each lossless JPEG tile as two components of half its width.
  bool ljpeg_two_components = false;
  bool tiled = false;
  std::uint32_t tile_width = 16, tile_height = 16;
  std::uint32_t rows_per_strip = 0;  // 0: one strip
  // Offsets (and byte counts) listed after the last real strip or tile, pointing past the file's end.
  std::uint32_t extra_offsets = 0;

  // Keep a small RGB preview in IFD0 and put the raw data in a SubIFD.
  bool raw_in_subifd = false;

  std::array<std::uint8_t, 4> cfa = {0, 1, 1, 2};
  std::vector<std::uint8_t> cfa_plane_color;  // empty: tag absent
  std::vector<std::uint16_t> linearization;
  std::vector<double> black;  // BlackLevel, written as RATIONAL (n/100)
  std::array<std::uint32_t, 2> black_repeat = {0, 0};  // 0: tag absent
  std::vector<std::uint32_t> white;                    // WhiteLevel; empty: absent
  std::vector<std::uint32_t> active_area;              // top, left, bottom, right
  std::vector<double> crop_origin, crop_size;          // RATIONAL (n/100)
  std::vector<double> as_shot_neutral;                 // RATIONAL (n/1e6)
  std::vector<double> color_matrix1, color_matrix2;    // SRATIONAL (n/1e6)
  std::optional<double> baseline_exposure;
  std::optional<std::uint16_t> orientation;
  std::string make = "Quillmere", model = "Test Sensor";
};

Bytes write_dng(const DngSpec& spec);

// A spec with a smooth, deterministic CFA picture of the given size and depth.
DngSpec test_pattern_dng(std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint32_t spp = 1);

}  // namespace qm::testkit
