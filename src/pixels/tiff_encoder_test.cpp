/*
 * Drives write_tiff on small generated pictures in a temporary directory made anew for each test.
 * The success path reads each file back through libtiff and compares tags, strip count and
 * samples. The failure paths use outside conditions, namely a missing directory, a full device and
 * a file size limit, to land on either side of the `opened` flag. They rely on how the operating
 * system reports those conditions.
 */
#include "pixels/tiff_encoder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::pixels {
namespace {

class TiffEncoder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-tiff-XXXXXX").native();
    // mkdtemp replaces the X's in the string's own buffer, so `dir_` can take the path only after
    // this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

Bytes pattern_rgb(std::uint32_t w, std::uint32_t h) {
  Bytes rgb(std::size_t{w} * h * 3);
  // The i / 11 term breaks the 256-sample cycle that i * 7 alone would have: sample 0 is 0 but
  // sample 256 is 23, so misplaced rows show up.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + i / 11);
  return rgb;
}

TEST_F(TiffEncoder, WritesEveryRowInTheAskedStrips) {
  struct Case {
    // `strips` is the height divided by the rows in a strip, rounded up: 10 rows at 4 to a strip
    // make 3, the last one holding 2.
    std::uint32_t width, height, rows_per_strip, strips;
  };
  // 1000 pixels make 3000-byte rows: libtiff's default strips of about 8 KB
  // hold 2 of them.
  const Case cases[] = {{5, 4, 0, 1}, {1000, 7, 0, 4}, {1000, 7, 7, 1}, {3, 10, 4, 3}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " rows " + std::to_string(c.rows_per_strip));
    const Bytes rgb = pattern_rgb(c.width, c.height);
    const auto file = dir_ / "out.tif";
    ASSERT_FALSE(write_tiff(file, {c.width, c.height, rgb, c.rows_per_strip}).has_value());

    // "c": the strips as written, not cut into smaller ones for reading.
    TIFF* tif = TIFFOpen(file.c_str(), "rc");
    ASSERT_NE(tif, nullptr);
    // TIFFGetField is variadic and stores through the pointer unchecked, so these widths must
    // match the tags: 32 bits for the dimensions, 16 for the others.
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 0, samples = 0, compression = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(compression, COMPRESSION_NONE);
    EXPECT_EQ(TIFFNumberOfStrips(tif), c.strips);
    Bytes back(rgb.size());
    for (std::uint32_t y = 0; y < h; ++y) ASSERT_EQ(TIFFReadScanline(tif, back.data() + std::size_t{y} * w * 3, y), 1);
    TIFFClose(tif);
    EXPECT_EQ(back, rgb);
  }
}

TEST_F(TiffEncoder, AFileThatCannotBeOpenedAnswersTheSystemError) {
  const Bytes rgb = pattern_rgb(2, 2);
  const auto missing = write_tiff(dir_ / "no" / "such" / "out.tif", {2, 2, rgb, 0});
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->opened);
  EXPECT_EQ(missing->os_error, ENOENT);
  EXPECT_NE(missing->message.find("out.tif"), std::string::npos) << missing->message;

  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available here";
  const auto full = write_tiff("/dev/full", {2, 2, rgb, 0});
  ASSERT_TRUE(full.has_value());
  // The header is written on opening.
  EXPECT_FALSE(full->opened);
  EXPECT_EQ(full->os_error, ENOSPC);
  EXPECT_NE(full->message.find("header"), std::string::npos) << full->message;
}

TEST_F(TiffEncoder, AWriteCutShortAfterOpeningFails) {
  // A file size limit lets the header through and stops the strips.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  // By default SIGXFSZ ends the process; ignored, it lets the oversized write return an error that
  // libtiff can report.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Bytes rgb = pattern_rgb(100, 100);
  const auto failure = write_tiff(dir_ / "cut.tif", {100, 100, rgb, 0});
  // The limit and handler go back before any assertion on the result, since a failing ASSERT
  // returns at once and would leave later tests limited.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->opened);
  EXPECT_FALSE(failure->message.empty());
}

}  // namespace
}  // namespace qm::pixels
