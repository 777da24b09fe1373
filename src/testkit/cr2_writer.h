#pragma once
// Writes Canon CR2 files for tests: IFD0 with make, model, orientation and a
// JPEG preview, the Exif directory with a maker note holding SensorInfo and
// ColorData, and the raw directory with the lossless JPEG stream cut into
// vertical slices.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace qm::testkit {

struct Cr2Options {
  std::uint32_t width = 0, height = 0;  // raw image, masked borders included
  std::vector<std::uint16_t> samples;  // width x height, row-major
  std::uint32_t components = 2;        // the stream's frame is width / components wide
  std::uint32_t precision = 14;
  // CR2Slice (k, a, b): k slices a wide then one b wide; absent: no entry.
  std::optional<std::vector<std::uint16_t>> slices;
  std::optional<std::vector<std::uint16_t>> sensor_info;  // the maker note's tag 224
  std::optional<std::vector<std::uint16_t>> color_data;   // the maker note's tag 16385
  std::optional<std::string> model = "Canon EOS 5D Mark III";
  std::optional<std::uint16_t> orientation = 1;
  std::optional<Bytes> preview;  // JPEG referenced by IFD0's strip
  bool maker_note = true;
};

Bytes write_cr2(const Cr2Options& o);

// Per-site wanted levels turned into a ColorData record of n values holding
// R, G1, G2, B at `position`.
std::vector<std::uint16_t> canon_color_data(std::size_t n, std::size_t position,
                                            std::uint16_t r, std::uint16_t g1, std::uint16_t g2, std::uint16_t b);

}  // namespace qm::testkit
