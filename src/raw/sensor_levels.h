#pragma once
// Sensor samples to normalised values: (sample - black) / divisor, at least
// 0, where black and divisor repeat over the rows and columns of the area
// being developed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "raw/develop.h"

namespace qm::raw {

// Row y of the area (counted from its top) uses phase y % rows; sample i of
// a row (counted from the area's left, samples_per_pixel to a pixel) uses
// entry i % period of its phase. Each list holds rows * period entries.
struct SensorLevels {
  std::size_t rows = 1;
  std::size_t period = 1;
  std::vector<float> black, divisor;
  // When not empty, used in place of black and divisor with the arithmetic
  // in double precision: levels measured as means are not whole numbers, and
  // the pictures developed from them are kept bit for bit.
  std::vector<double> exact_black, exact_divisor;
};

// The normalised rows of `area` (in pixels of a grid of `row_samples`
// samples a row), one at a time: area.width * samples_per_pixel values a row,
// negatives and NaN as 0. A stage that consumes rows as it goes normalises
// them where it needs them instead of keeping a whole plane of floats.
class RowNormaliser {
 public:
  RowNormaliser(const std::uint16_t* samples, std::size_t row_samples, const FrameRect& area,
                std::size_t samples_per_pixel, const SensorLevels& levels);

  // Row y of the area (counted from its top) into out[0 .. values_per_row()).
  void row(std::size_t y, float* out) const;
  // At least values [first, end) of row y into the same places of `out`
  // (from first rounded down to a whole period), with the same bits.
  void row(std::size_t y, float* out, std::size_t first, std::size_t end) const;
  // Value i of row y, the same bits as row() gives it.
  float value(std::size_t i, std::size_t y) const;
  std::size_t values_per_row() const { return n_; }

 private:
  const std::uint16_t* samples_;
  std::size_t row_samples_;
  FrameRect area_;
  std::size_t spp_;
  const SensorLevels* levels_;
  std::size_t n_;
  bool exact_;
  bool eight_;
};

// The samples of `area` (in pixels of a grid of `row_samples` samples a row)
// into `out`, area.width * samples_per_pixel values a row; negatives and NaN
// become 0. Rows are shared out over the stage's workers.
void normalise_samples(const std::uint16_t* samples, std::size_t row_samples, const FrameRect& area,
                       std::size_t samples_per_pixel, const SensorLevels& levels, std::span<float> out);

}  // namespace qm::raw
