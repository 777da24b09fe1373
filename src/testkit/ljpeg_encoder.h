#pragma once
// Lossless JPEG (SOF3) encoder for test files: one interleaved scan over all
// components, a Huffman table fitted to the data, any predictor 1..7, point
// transform and restart interval.
#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace qm::testkit {

struct LjpegOptions {
  std::uint32_t precision = 14;
  int predictor = 1;
  int point_transform = 0;
  std::uint32_t restart_interval = 0;  // in pixels; 0 = none
  // Components share one table in slot 0 unless each gets its own (slot = index).
  bool table_per_component = false;
};

// `samples` holds `height` rows of `width` pixels of `components` interleaved
// samples, each below 2^precision. With a point transform the low bits are
// dropped before coding.
Bytes encode_lossless_jpeg(const std::vector<std::uint16_t>& samples, std::uint32_t width, std::uint32_t height,
                           std::uint32_t components, const LjpegOptions& options = {});

}  // namespace qm::testkit
