#include "pixels/orientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qm::pixels {
namespace {

// A 3 x 2 picture with one channel, pixels numbered in reading order:
//   0 1 2
//   3 4 5
// and each orientation's upright result, read the same way.
TEST(Orient, EveryOrientationOfAnAsymmetricPicture) {
  const std::vector<std::uint8_t> src{0, 1, 2, 3, 4, 5};
  const struct {
    std::uint32_t o;
    std::vector<std::uint8_t> want;
  } cases[] = {
      {1, {0, 1, 2, 3, 4, 5}}, {2, {2, 1, 0, 5, 4, 3}}, {3, {5, 4, 3, 2, 1, 0}},
      {4, {3, 4, 5, 0, 1, 2}}, {5, {0, 3, 1, 4, 2, 5}}, {6, {3, 0, 4, 1, 5, 2}},
      {7, {5, 2, 4, 1, 3, 0}}, {8, {2, 5, 1, 4, 0, 3}}, {9, {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out(src.size());
    orient<std::uint8_t, 1>(src.data(), 3, 2, c.o, out.data());
    EXPECT_EQ(out, c.want) << "orientation " << c.o;
  }
}

// Pictures wider and taller than one tile, turned in separate row bands,
// keep every channel of every pixel together and match the whole turn.
TEST(Orient, BandsOfTiledRowsMatchTheWholeTurn) {
  constexpr std::size_t W = 131, H = 70, C = 3;
  std::vector<std::uint16_t> src(W * H * C);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint16_t>(i);
  for (std::uint32_t o = 2; o <= 8; ++o) {
    const std::size_t ow = swaps_sides(o) ? H : W, oh = swaps_sides(o) ? W : H;
    std::vector<std::uint16_t> whole(src.size()), bands(src.size());
    orient<std::uint16_t, C>(src.data(), W, H, o, whole.data());
    for (std::size_t y0 = 0; y0 < oh; y0 += 50) {
      const std::size_t rows = std::min<std::size_t>(50, oh - y0);
      orient_rows<std::uint16_t, C>(src.data(), W, H, o, bands.data() + y0 * ow * C, y0, rows);
    }
    EXPECT_EQ(bands, whole) << "orientation " << o;
    // Turning back by the inverse orientation restores the picture.
    const std::uint32_t inverse = o == 6 ? 8 : o == 8 ? 6 : o;
    std::vector<std::uint16_t> back(src.size());
    orient<std::uint16_t, C>(whole.data(), ow, oh, inverse, back.data());
    EXPECT_EQ(back, src) << "orientation " << o;
  }
}

}  // namespace
}  // namespace qm::pixels
