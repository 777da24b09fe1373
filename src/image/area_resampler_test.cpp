#include "image/area_resampler.h"

#include <gtest/gtest.h>

#include "raw/resample_area.h"

namespace qm::image {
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

TEST(AreaResampler, SameAsTheWholePictureResampler) {
  // Row by row gives exactly what the RAW thumbnails' resampler gives for
  // the whole picture: reducing, enlarging, one axis each way, to one pixel.
  struct Case { std::uint32_t w, h, nw, nh; };
  for (const Case c : {Case{37, 23, 10, 6}, Case{10, 6, 37, 23}, Case{40, 10, 13, 20}, Case{9, 9, 1, 1},
                       Case{5, 3, 5, 3}}) {
    const Bytes src = pattern(c.w, c.h, 3);
    EXPECT_EQ(streamed(src, c.w, c.h, 3, c.nw, c.nh), raw::resample_area(src, c.w, c.h, 3, c.nw, c.nh))
        << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh;
  }
}

TEST(AreaResampler, AveragesTheCoveredArea) {
  // 4 x 1 -> 2 x 1: each output is the mean of two inputs; 3 -> 2 weighs the
  // middle pixel half to each side.
  EXPECT_EQ(streamed({0, 100, 200, 250}, 4, 1, 1, 2, 1), (Bytes{50, 225}));
  EXPECT_EQ(streamed({0, 90, 180}, 3, 1, 1, 2, 1), (Bytes{30, 150}));
}

}  // namespace
}  // namespace qm::image
