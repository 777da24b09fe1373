/*
 * Checks that bytes and RGBA pixels land under the wanted name or its next free numbered one, and
 * that a refusal leaves not even a folder behind. Each test passes full paths below a TestFolder
 * of its own. Results are checked from two sides: the path answered, then the content read back,
 * as raw text for bytes and PNG and through libtiff for TIFF.
 */
#include "files/user_files.h"

#include <tiffio.h>

#include <gtest/gtest.h>

#include "files/rgb_image_writer.h"
#include "testkit/temp_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::put_text;
using testing::TestFolder;
using testing::text_of;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(SaveBytesFile, CreatesFoldersAndNumbersTakenNames) {
  TestFolder dir;
  const fs::path target = dir / "out" / "deep" / "photo.jpg";
  // Neither out nor deep exists yet, so this call must create both; the next one finds them there
  // and the name taken.
  auto first = save_bytes_file(target, bytes_of("a"));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, target);
  EXPECT_EQ(*save_bytes_file(target, bytes_of("b")), dir / "out" / "deep" / "photo-2.jpg");
  EXPECT_EQ(text_of(target), "a");
  EXPECT_EQ(text_of(dir / "out" / "deep" / "photo-2.jpg"), "b");
}

TEST(SaveBytesFile, AFileInTheWayOfTheFolder) {
  TestFolder dir;
  put_text(dir / "blocker", "x");
  auto blocked = save_bytes_file(dir / "blocker" / "a.jpg", Bytes{1});
  ASSERT_FALSE(blocked.ok());
  // A regular file stands where the folder should go. Only the part common to system errors is
  // compared, not the error number.
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos);
}

// Reads back the pixels of an RGB TIFF file, or nothing when it is not one.
Bytes tiff_rgb(const fs::path& path, std::uint32_t& width, std::uint32_t& height) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return {};
  // Starts at 0 so that a tag that cannot be read counts as "not RGB".
  std::uint16_t samples = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  Bytes rgb(static_cast<std::size_t>(width) * height * 3);
  // Rows are packed without padding: in a picture 2 pixels wide, row 1 starts at byte 6. Any other
  // sample count skips the loop, as its rows need not fit the buffer.
  for (std::uint32_t y = 0; samples == 3 && y < height; ++y) TIFFReadScanline(tif, rgb.data() + y * width * 3, y);
  TIFFClose(tif);
  return samples == 3 ? rgb : Bytes{};
}

TEST(SaveRgbaPicture, DropsAlphaAndKeepsPixelsInOrder) {
  TestFolder dir;
  // The alpha values all differ (255, 0, 128, 1), so blending instead of dropping would change
  // some colours.
  const Bytes rgba{1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128, 10, 11, 12, 1};
  auto written = save_rgba_picture(dir / "t.tif", 2, 2, rgba);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, dir / "t.tif");
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(tiff_rgb(dir / "t.tif", w, h), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(*save_rgba_picture(dir / "t.tif", 2, 2, rgba), dir / "t-2.tif");
}

TEST(SaveRgbaPicture, PngByExtension) {
  TestFolder dir;
  ASSERT_TRUE(save_rgba_picture(dir / "p.PNG", 1, 1, Bytes{9, 8, 7, 6}).ok());
  EXPECT_EQ(text_of(dir / "p.PNG").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(SaveRgbaPicture, RefusalsWriteNothing) {
  TestFolder dir;
  const fs::path path = dir / "sub" / "x.tif";
  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
    std::string message;
  } cases[] = {
      {2, 2, 15, "pixel size mismatch"},
      {2, 2, 17, "pixel size mismatch"},
      // 4 × 2^31 × 2^31 wraps to 0 in 64 bits; an empty payload must not pass.
      {2147483648u, 2147483648u, 0, "pixel size mismatch"},
      {4294967295u, 4294967295u, 12, "pixel size mismatch"},
      {5, 0, 0, kNoPixels},
  };
  // A 2 × 2 picture needs 16 bytes, so 15 and 17 miss by one on each side. 5 × 0 matches its 0
  // bytes and is left for the empty-picture check.
  for (const auto& c : cases) {
    auto written = save_rgba_picture(path, c.width, c.height, Bytes(c.bytes));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), c.message) << c.width << " x " << c.height;
  }
  // Four bytes are right for one pixel, so only the extension can be refused.
  auto jpeg = save_rgba_picture(dir / "sub" / "x.jpg", 1, 1, Bytes(4));
  ASSERT_FALSE(jpeg.ok());
  EXPECT_NE(jpeg.error().find(".jpg"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "sub"));
}

}  // namespace
}  // namespace qm
