#include "pixels/resample_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qm::pixels {
namespace {

Bytes pattern(std::uint32_t w, std::uint32_t h, std::uint32_t ch) {
  Bytes b(std::size_t(w) * h * ch);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t((i * 37 + i / 7) & 255);
  return b;
}

Bytes streamed(const Bytes& src, std::uint32_t w, std::uint32_t h, std::uint32_t ch, std::uint32_t nw, std::uint32_t nh) {
  AreaResampler r(w, h, ch, nw, nh);
  for (std::uint32_t y = 0; y < h; ++y) r.push_row(src.data() + std::size_t(y) * w * ch);
  return r.finish();
}

// Covered length of source cell k by the output cell [a, b) on one axis, with
// the one-pixel window used when enlarging.
double coverage(std::uint32_t n, std::uint32_t nn, std::uint32_t i, std::uint32_t k) {
  double a = double(i) * n / nn, b = double(i + 1) * n / nn;
  if (b - a < 1.0) {
    a = std::clamp((a + b) / 2 - 0.5, 0.0, double(n) - 1.0);
    b = a + 1.0;
  }
  return std::max(0.0, std::min(b, k + 1.0) - std::max(a, double(k)));
}

TEST(AreaResampler, EveryOutputIsTheMeanOfTheAreaItCovers) {
  // Against a direct double-precision area mean: reducing, enlarging, one
  // axis each way, down to one pixel; row by row and whole picture alike.
  struct Case { std::uint32_t w, h, nw, nh; };
  for (const Case c : {Case{37, 23, 10, 6}, Case{10, 6, 37, 23}, Case{40, 10, 13, 20}, Case{9, 9, 1, 1}}) {
    const Bytes src = pattern(c.w, c.h, 3);
    const Bytes got = streamed(src, c.w, c.h, 3, c.nw, c.nh);
    EXPECT_EQ(got, resample_area(src, c.w, c.h, 3, c.nw, c.nh));
    for (std::uint32_t oy = 0; oy < c.nh; ++oy)
      for (std::uint32_t ox = 0; ox < c.nw; ++ox)
        for (std::uint32_t ch = 0; ch < 3; ++ch) {
          double sum = 0, area = 0;
          for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x) {
              const double wgt = coverage(c.w, c.nw, ox, x) * coverage(c.h, c.nh, oy, y);
              sum += wgt * src[(std::size_t(y) * c.w + x) * 3 + ch];
              area += wgt;
            }
          const int want = int(std::lround(sum / area));
          const int have = got[(std::size_t(oy) * c.nw + ox) * 3 + ch];
          ASSERT_LE(std::abs(have - want), 1) << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh << " at " << ox
                                              << "," << oy;
        }
  }
}

TEST(AreaResampler, AveragesTheCoveredAreaAndKeepsTheSameSize) {
  // 4 x 1 -> 2 x 1: each output is the mean of two inputs; 3 -> 2 weighs the
  // middle pixel half to each side; the same size gives the input back.
  EXPECT_EQ(streamed({0, 100, 200, 250}, 4, 1, 1, 2, 1), (Bytes{50, 225}));
  EXPECT_EQ(streamed({0, 90, 180}, 3, 1, 1, 2, 1), (Bytes{30, 150}));
  const Bytes src = pattern(5, 3, 3);
  EXPECT_EQ(resample_area(src, 5, 3, 3, 5, 3), src);
}

TEST(FitInside, Table) {
  struct Case {
    std::uint32_t w, h, edge, nw, nh;
  };
  const Case cases[] = {{1620, 1080, 512, 512, 341}, {160, 120, 512, 512, 384}, {1080, 1620, 512, 341, 512},
                        {1, 10000, 512, 1, 512},     {1100, 700, 2000, 2000, 1273}, {3, 2, 512, 512, 341}};
  for (const auto& c : cases)
    EXPECT_EQ(fit_inside(c.w, c.h, c.edge), std::make_pair(c.nw, c.nh)) << c.w << "x" << c.h << "@" << c.edge;
}

}  // namespace
}  // namespace qm::pixels
