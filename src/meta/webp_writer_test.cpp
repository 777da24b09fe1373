#include "meta/webp_writer.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qm {
namespace {

// A smooth picture with detail, so that quality shows in the file size.
Bytes pattern(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  Bytes px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>(((x / 3) ^ (y / 5)) * 37);
      p[3] = alpha;
    }
  return px;
}

// The chunk names of a RIFF WebP file in order, and the extended header's flags (0 without one).
struct Layout {
  std::vector<std::string> chunks;
  std::uint8_t flags = 0;
};
Layout layout(const Bytes& file) {
  Layout out;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::string name(file.begin() + at, file.begin() + at + 4);
    const std::size_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | std::size_t{file[at + 7]} << 24;
    if (name == "VP8X" && size > 0) out.flags = file[at + 8];
    out.chunks.push_back(name);
    at += 8 + size + (size & 1);
  }
  return out;
}

// The VP8X flags for an ICC profile, EXIF and XMP metadata.
constexpr std::uint8_t kMetadataFlags = 0x20 | 0x08 | 0x04;

TEST(WebpExport, DecodesBackAsThePictureAlone) {
  const Bytes px = pattern(96, 64);
  auto file = encode_webp_export(96, 64, px, 90);
  ASSERT_TRUE(file) << file.error();
  ASSERT_GE(file->size(), 12u);
  EXPECT_EQ(std::string(file->begin(), file->begin() + 4), "RIFF");
  EXPECT_EQ(std::string(file->begin() + 8, file->begin() + 12), "WEBP");
  // A simple lossy file, as a canvas encoder writes it: no profile, no camera details.
  EXPECT_EQ(layout(*file).chunks, std::vector<std::string>{"VP8 "});

  int w = 0, h = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(file->data(), file->size(), &w, &h);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 64);
  double error = 0;
  for (std::size_t i = 0; i < px.size(); ++i) error += std::labs(long{rgba[i]} - long{px[i]});
  WebPFree(rgba);
  EXPECT_LT(error / px.size(), 10.0);  // lossy, but the same picture
}

TEST(WebpExport, QualityChangesTheSizeAndAlphaSurvives) {
  const Bytes px = pattern(160, 120);
  auto low = encode_webp_export(160, 120, px, 20);
  auto high = encode_webp_export(160, 120, px, 95);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size() + 500, high->size());

  // See-through pixels keep their alpha, in an extended file that still names no metadata;
  // an opaque picture carries none.
  Bytes clear = pattern(32, 32, 0);
  auto see = encode_webp_export(32, 32, clear, 80);
  ASSERT_TRUE(see);
  WebPBitstreamFeatures features;
  ASSERT_EQ(WebPGetFeatures(see->data(), see->size(), &features), VP8_STATUS_OK);
  EXPECT_TRUE(features.has_alpha);
  const Layout extended = layout(*see);
  EXPECT_EQ(extended.chunks, (std::vector<std::string>{"VP8X", "ALPH", "VP8 "}));
  EXPECT_EQ(extended.flags & kMetadataFlags, 0);
  ASSERT_EQ(WebPGetFeatures(high->data(), high->size(), &features), VP8_STATUS_OK);
  EXPECT_FALSE(features.has_alpha);
}

TEST(WebpExport, RefusesBadSizes) {
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
    std::uint32_t quality;
    const char* message;
  } cases[] = {
      {0, 4, 0, 80, "bad width"},
      {4, 0, 0, 80, "bad height"},
      {4, 4, 63, 80, "pixel size mismatch"},
      {16384, 1, 16384 * 4, 80, "This picture is too large for WebP, which allows at most 16,383 pixels a side."},
      {4, 4, 64, 101, "bad quality"},
  };
  for (const Case& c : cases) {
    auto out = encode_webp_export(c.w, c.h, Bytes(c.bytes), c.quality);
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error(), c.message);
  }
}

}  // namespace
}  // namespace qm
