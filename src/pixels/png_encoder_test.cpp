/*
 * Encodes a 2 x 2 RGB picture into memory and reads it back with libpng's simplified API to
 * compare the bytes, then encodes it again into a sink that refuses its second write.
 */
#include "pixels/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

namespace qm::pixels {
namespace {

TEST(PngEncoder, RoundTripsAndStopsWhenTheSinkRefuses) {
  const Bytes rgb{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
  Bytes out;
  const auto keep = [&out](const std::uint8_t* data, std::size_t n) {
    out.insert(out.end(), data, data + n);
    return true;
  };
  ASSERT_TRUE(encode_png({2, 2, 8, rgb, {}}, keep));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, out.data(), out.size()));
  image.format = PNG_FORMAT_RGB;
  // The size follows from the format set just before: 2 x 2 pixels of 3 bytes give 12.
  Bytes back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(back, rgb);

  // A sink that takes the signature and nothing more.
  std::size_t calls = 0;
  const Status refused = encode_png({2, 2, 8, rgb, {}}, [&calls](const std::uint8_t*, std::size_t) {
    return calls++ == 0;
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Write Error");
  // The refused write jumps out of libpng, so no third call reaches the sink.
  EXPECT_EQ(calls, 2u);
}

}  // namespace
}  // namespace qm::pixels
