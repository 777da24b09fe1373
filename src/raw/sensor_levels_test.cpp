/*
 * Compares normalise_samples with a plain scalar computation over a table of level layouts and
 * areas. For each case the test fills a grid with repeatable samples, builds either the float or
 * the double levels, and hands the same grid and levels to both sides. The results must be equal,
 * with no tolerance, so a change in precision or in the order of the arithmetic can fail it.
 */
#include "raw/sensor_levels.h"

#include <gtest/gtest.h>

#include <random>

namespace qm::raw {
namespace {

// The reference: one sample at a time, phases counted from the area's corner.
std::vector<float> expected(const std::vector<std::uint16_t>& grid, std::size_t row_samples, const FrameRect& a,
                            std::size_t spp, const SensorLevels& l) {
  std::vector<float> out;
  for (std::size_t y = 0; y < a.height; ++y)
    for (std::size_t i = 0; i < a.width * spp; ++i) {
      const std::uint16_t s = grid[(a.y + y) * row_samples + a.x * spp + i];
      const std::size_t k = (y % l.rows) * l.period + i % l.period;
      if (l.exact_black.empty()) {
        const float v = (static_cast<float>(s) - l.black[k]) / l.divisor[k];
        out.push_back(v > 0.0f ? v : 0.0f);
      } else {
        const double v = (static_cast<double>(s) - l.exact_black[k]) / l.exact_divisor[k];
        out.push_back(v > 0.0 ? static_cast<float>(v) : 0.0f);
      }
    }
  return out;
}

TEST(SensorLevels, EveryPhaseAndAreaMatchesTheSampleBySampleRule) {
  struct Case {
    const char* name;
    std::size_t spp, rows, period;
    bool exact;
    FrameRect area;
  };
  // Periods that divide the lanes and ones that do not (the scalar path),
  // odd widths that leave a tail, and areas away from the grid's corner.
  const Case cases[] = {
      {"one level", 1, 1, 1, false, {0, 0, 37, 9}},
      {"bayer sites", 1, 2, 2, false, {3, 1, 30, 11}},
      {"rgb pixels", 3, 1, 3, false, {2, 2, 13, 5}},
      {"pattern of three columns", 1, 3, 3, false, {1, 0, 29, 7}},
      {"measured means, even width", 1, 2, 2, true, {5, 3, 24, 8}},
      {"measured means, odd width", 1, 2, 2, true, {4, 2, 25, 9}},
  };
  // The fixed seed gives the same samples on every run.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    // The spare columns and rows make a wrong stride or offset read other samples. The rgb case
    // has (2 + 13 + 3) * 3 = 54 samples a row and 2 + 5 + 2 = 9 rows.
    const std::size_t row_samples = (c.area.x + c.area.width + 3) * c.spp, rows = c.area.y + c.area.height + 2;
    std::vector<std::uint16_t> grid(row_samples * rows);
    // Samples run from 0 to 4199, so some fall below the lowest black of 100 and are clamped, and
    // some exceed 4000 and give results above 1.
    for (auto& s : grid) s = static_cast<std::uint16_t>(rng() % 4200);
    SensorLevels l;
    l.rows = c.rows;
    l.period = c.period;
    for (std::size_t k = 0; k < c.rows * c.period; ++k) {
      const double black = 100 + 37.25 * static_cast<double>(k);  // not whole numbers
      if (c.exact) {
        l.exact_black.push_back(black);
        l.exact_divisor.push_back(4000 - black);
      } else {
        l.black.push_back(static_cast<float>(black));
        l.divisor.push_back(static_cast<float>(4000 - black));
      }
    }
    // The clamp rules out negative results, so a value left unwritten stays -1 and fails the
    // comparison.
    std::vector<float> out(c.area.width * c.area.height * c.spp, -1.0f);
    normalise_samples(grid.data(), row_samples, c.area, c.spp, l, out);
    EXPECT_EQ(out, expected(grid, row_samples, c.area, c.spp, l)) << c.name;
  }
}

}  // namespace
}  // namespace qm::raw
