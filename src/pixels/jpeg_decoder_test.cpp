#include "pixels/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "pixels/jpeg_encoder.h"

namespace qm::pixels {
namespace {

// A uniform 16 x 16 CMYK JPEG at quality 100: a flat block comes back with
// exactly the samples that went in. Adobe's marker is written or left out.
Bytes cmyk_jpeg(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k, bool adobe_marker) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &mem, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  info.write_Adobe_marker = adobe_marker ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row;
  for (int x = 0; x < 16; ++x) row.insert(row.end(), {c, m, y, k});
  while (info.next_scanline < 16) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

struct Decoded {
  JpegHeader header;
  Bytes pixels;
};

Result<Decoded> decode(ByteSpan jpeg, const JpegDecodeOptions& options) {
  Decoded d;
  auto header = decode_jpeg_rows(jpeg, options, [&](const std::uint8_t* row, std::uint32_t, const JpegHeader& h) {
    d.pixels.insert(d.pixels.end(), row, row + std::size_t{h.output_width} * h.channels);
  });
  if (!header) return std::move(header).take_error();
  d.header = *header;
  return d;
}

// The two callers' rules give different RGB for the same inks: rounded and
// by Adobe's marker, or truncated and always as inverted inks.
TEST(JpegDecoder, CmykRules) {
  const struct {
    bool adobe_marker;
    CmykRule rule;
    std::uint8_t r, g, b;
  } cases[] = {
      {true, CmykRule::AdobeMarkerRounded, 118, 59, 29},  // (ink * k + 127) / 255
      {false, CmykRule::AdobeMarkerRounded, 23, 64, 84},  // inks inverted first
      {true, CmykRule::InvertedTruncated, 117, 58, 29},   // ink * k / 255
      {false, CmykRule::InvertedTruncated, 117, 58, 29},
  };
  for (const auto& c : cases) {
    const Bytes jpeg = cmyk_jpeg(200, 100, 50, 150, c.adobe_marker);
    JpegDecodeOptions options;
    options.cmyk = c.rule;
    auto d = decode(jpeg, options);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->header.colour, JpegColour::Cmyk);
    ASSERT_EQ(d->pixels.size(), 16u * 16 * 3);
    EXPECT_EQ(d->pixels[0], c.r) << c.adobe_marker << " " << int(c.rule);
    EXPECT_EQ(d->pixels[1], c.g) << c.adobe_marker << " " << int(c.rule);
    EXPECT_EQ(d->pixels[2], c.b) << c.adobe_marker << " " << int(c.rule);
  }
}

TEST(JpegDecoder, CutOffFilesScalingAndRefusals) {
  Bytes rgb(64 * 48 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 131 % 251);
  auto jpeg = encode_jpeg(rgb, 64, 48, 90);
  ASSERT_TRUE(jpeg) << jpeg.error();

  // Cut off in the middle of its data: refused when strict, padded when not.
  const ByteSpan cut = ByteSpan(*jpeg).first(jpeg->size() * 3 / 4);
  EXPECT_FALSE(decode(cut, {}));
  JpegDecodeOptions lenient;
  lenient.strict_end = false;
  auto padded = decode(cut, lenient);
  ASSERT_TRUE(padded) << padded.error();
  EXPECT_EQ(padded->pixels.size(), 64u * 48 * 3);

  // The header check may shrink the decode or refuse it with its message.
  JpegDecodeOptions eighth;
  eighth.check_header = [](JpegHeader& h) -> std::optional<std::string> {
    h.scale_denom = 8;
    return std::nullopt;
  };
  auto small = decode(*jpeg, eighth);
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(small->header.output_width, 8u);
  EXPECT_EQ(small->header.output_height, 6u);
  EXPECT_EQ(small->header.width, 64u);
  JpegDecodeOptions refuse;
  refuse.check_header = [](JpegHeader&) -> std::optional<std::string> { return "too large"; };
  EXPECT_EQ(decode(*jpeg, refuse).error(), "too large");

  EXPECT_FALSE(read_jpeg_header(Bytes{0xFF, 0xD8, 0xFF}));
  auto header = read_jpeg_header(*jpeg);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 64u);
  EXPECT_EQ(header->height, 48u);
}

}  // namespace
}  // namespace qm::pixels
