#include "meta/webp_writer.h"

#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdlib>

#include "meta/export.h"
#include "meta/icc_profile.h"
#include "meta/tiff_writer.h"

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

Bytes chunk(const Bytes& file, const char* fourcc) {
  WebPData data{file.data(), file.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return {};
  WebPChunkIterator it;
  Bytes out;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  WebPDemuxDelete(demux);
  return out;
}

const std::vector<ExifField> kFields = export_exif_fields(nullptr, "none", 96, 64);

TEST(WebpExport, DecodesBackWithProfileAndExif) {
  const Bytes px = pattern(96, 64);
  auto file = encode_webp_export(96, 64, px, 90, kFields, srgb_icc_profile());
  ASSERT_TRUE(file) << file.error();
  ASSERT_GE(file->size(), 12u);
  EXPECT_EQ(std::string(file->begin(), file->begin() + 4), "RIFF");
  EXPECT_EQ(std::string(file->begin() + 8, file->begin() + 12), "WEBP");

  int w = 0, h = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(file->data(), file->size(), &w, &h);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 64);
  double error = 0;
  for (std::size_t i = 0; i < px.size(); ++i) error += std::labs(long{rgba[i]} - long{px[i]});
  WebPFree(rgba);
  EXPECT_LT(error / px.size(), 10.0);  // lossy, but the same picture

  EXPECT_EQ(chunk(*file, "ICCP"), srgb_icc_profile());
  auto exif = parse_exif_tiff(chunk(*file, "EXIF"));
  ASSERT_TRUE(exif);
  ASSERT_NE(exif->field(305, ExifDir::Tiff), nullptr);
  EXPECT_EQ(exif_display(*exif->field(305, ExifDir::Tiff)), "\"Quillmere 0.12.5\"");
  EXPECT_EQ(exif_first_uint(*exif->field(40962, ExifDir::Exif)), 96u);
}

TEST(WebpExport, QualityChangesTheSizeAndAlphaSurvives) {
  const Bytes px = pattern(160, 120);
  auto low = encode_webp_export(160, 120, px, 20, kFields, {});
  auto high = encode_webp_export(160, 120, px, 95, kFields, {});
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size() + 500, high->size());
  EXPECT_TRUE(chunk(*low, "ICCP").empty());

  // See-through pixels keep their alpha; an opaque picture carries none.
  Bytes clear = pattern(32, 32, 0);
  auto see = encode_webp_export(32, 32, clear, 80, kFields, {});
  ASSERT_TRUE(see);
  WebPBitstreamFeatures features;
  ASSERT_EQ(WebPGetFeatures(see->data(), see->size(), &features), VP8_STATUS_OK);
  EXPECT_TRUE(features.has_alpha);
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
    auto out = encode_webp_export(c.w, c.h, Bytes(c.bytes), c.quality, kFields, {});
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error(), c.message);
  }
}

}  // namespace
}  // namespace qm
