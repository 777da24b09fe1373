#include "raw/raw_thumbnail.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <filesystem>
#include <fstream>

#include "testkit/temp_folder.h"
#include "testkit/tiff_writer.h"
#include "testkit/image_files.h"

namespace qm::raw {
namespace {

namespace fs = std::filesystem;

// A real JPEG: left half red, right half blue, with an optional EXIF
// orientation of its own.
Bytes jpeg(std::uint32_t w, std::uint32_t h, std::optional<std::uint16_t> own_orientation = std::nullopt) {
  Bytes rgb(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    const bool left = i / 3 % w < w / 2;
    rgb[i] = left ? 220 : 20, rgb[i + 1] = 20, rgb[i + 2] = left ? 20 : 220;
  }
  Bytes exif;
  if (own_orientation) {
    testkit::TiffWriter t(true);
    t.set_first_ifd(t.add_ifd({t.shorts(274, {*own_orientation})}));
    exif = t.bytes();
  }
  return testing::make_jpeg(w, h, rgb, 3, exif, 95);
}

// A TIFF-structured RAW that is no DNG: its previews and its orientation.
Bytes raw_file(const std::vector<Bytes>& previews, std::uint16_t orientation) {
  testkit::TiffWriter t(true);
  std::vector<std::uint32_t> at;
  for (const auto& p : previews) at.push_back(t.append(p));
  t.set_first_ifd(t.add_ifd({t.longs(273, {at.empty() ? 0u : at[0]}), t.shorts(274, {orientation})}));
  Bytes b = t.finish();
  b.resize(b.size() + 8, 0);
  return b;
}

struct TempFile {
  testing::TestFolder folder;
  std::string path = (folder / "picture").string();
  explicit TempFile(const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
};

const std::uint8_t* pixel(const Rgb8Image& p, std::uint32_t x, std::uint32_t y) {
  return p.pixels.data() + (std::size_t{y} * p.width + x) * 3;
}

TEST(RawThumbnail, LinearToSrgb8) {
  const std::pair<float, int> cases[] = {{0.18f, 118}, {0.5f, 188}, {1.0f, 255}, {0.0f, 0},
                                         {-1.0f, 0},   {7.0f, 255}, {0.002f, 7}};
  for (const auto& [v, want] : cases) EXPECT_EQ(linear_to_srgb8(v), want) << v;
}

TEST(RawThumbnail, LargePreviewIsTurnedByItsOwnOrientationElseTheContainers) {
  {
    TempFile f(raw_file({jpeg(160, 120), jpeg(1620, 1080)}, 6));
    const auto t = raw_thumbnail(f.path, 512);
    ASSERT_TRUE(t) << t.error();
    ASSERT_EQ(t->width, 341u);
    ASSERT_EQ(t->height, 512u);
    // A quarter turn clockwise puts the red left half on top.
    EXPECT_GT(pixel(*t, 170, 20)[0], 150);
    EXPECT_GT(pixel(*t, 170, 490)[2], 150);
  }
  {
    TempFile f(raw_file({jpeg(1620, 1080, 3)}, 6));
    const auto t = raw_thumbnail(f.path, 512);
    ASSERT_TRUE(t) << t.error();
    ASSERT_EQ(t->width, 512u);
    // A half turn: blue on the left.
    EXPECT_GT(pixel(*t, 20, 170)[2], 150);
  }
  {
    // edge 2000: a preview whose long side reaches 1024 is used and enlarged.
    TempFile f(raw_file({jpeg(1100, 700)}, 1));
    const auto t = raw_thumbnail(f.path, 2000);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->width, 2000u);
    EXPECT_EQ(t->height, 1273u);
  }
}

TEST(RawThumbnail, SmallPreviewAfterAFailedSensorDecodeIsNotTurned) {
  TempFile f(raw_file({jpeg(160, 120)}, 6));
  const auto t = raw_thumbnail(f.path, 512);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->width, 512u);
  EXPECT_EQ(t->height, 384u);
  EXPECT_GT(pixel(*t, 20, 190)[0], 150);  // red still on the left

  // No preview: the sensor decoder's message unchanged.
  TempFile none(raw_file({}, 1));
  EXPECT_EQ(raw_thumbnail(none.path, 512).error(), "not a DNG");

  // A preview the codec refuses (12-bit samples): the codec's message.
  Bytes broken = jpeg(200, 150);
  for (std::size_t i = 0; i + 4 < broken.size(); ++i)
    if (broken[i] == 0xFF && broken[i + 1] == 0xC0) {
      broken[i + 4] = 12;
      break;
    }
  TempFile bad(raw_file({broken}, 1));
  const auto r = raw_thumbnail(bad.path, 512);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Unsupported JPEG data precision 12");

  EXPECT_EQ(raw_thumbnail("/nowhere/x.nef", 512).error(), "No such file or directory (os error 2)");
}

TEST(RawThumbnail, OrientTable) {
  // 3 x 2 picture with distinct pixels; where pixel (0, 0) lands.
  Rgb8Image p{3, 2, Bytes(18, 0)};
  p.pixels[0] = 255;
  const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> lands[] = {
      {1, 0, 0}, {2, 2, 0}, {3, 2, 1}, {4, 0, 1}, {5, 0, 0}, {6, 1, 0}, {7, 1, 2}, {8, 0, 2}};
  for (const auto& [o, x, y] : lands) {
    const Rgb8Image q = orient(p, o);
    EXPECT_EQ(q.width * q.height, 6u);
    EXPECT_EQ(pixel(q, x, y)[0], 255) << o;
  }
}

}  // namespace
}  // namespace qm::raw
