/*
 * Encodes generated pictures, decodes them again with libwebp and expects the same dimensions and
 * identical samples.
 */
#include "pixels/webp_encoder.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

namespace qm::pixels {
namespace {

TEST(WebpEncoder, KeepsEverySampleOfOddSizes) {
  // None of these widths gives a row length divisible by 4 (3, 21 and 390 bytes), so a stride
  // padded to 4 bytes would spoil the comparison.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {7, 3}, {130, 65}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Bytes rgb(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 31 + i / 5);
    const Result<Bytes> file = encode_webp_lossless(rgb, w, h);
    ASSERT_TRUE(file) << file.error();
    int dw = 0, dh = 0;
    std::uint8_t* back = WebPDecodeRGB(file->data(), file->size(), &dw, &dh);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dw, static_cast<int>(w));
    EXPECT_EQ(dh, static_cast<int>(h));
    EXPECT_EQ(Bytes(back, back + rgb.size()), rgb);
    WebPFree(back);
  }
}

}  // namespace
}  // namespace qm::pixels
