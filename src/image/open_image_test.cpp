/*
 * Tests the path from a file on disk to the upright RGBA reply, mostly through
 * load_pixels_blocking. Small files are written into a test folder, loaded, and checked pixel by
 * pixel through u32le and px, which read the reply's layout. Other cases cover refused, damaged
 * and very large files and decodes on several threads. The last ones compare with camera files and
 * with ImageMagick's output, and the ImageMagick ones are skipped where convert is not installed.
 */
#include "image/open_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>
#include <filesystem>

#include "testkit/camera_files.h"
#include "testkit/image_files.h"
#include "testkit/temp_folder.h"
#include "meta/exif_test_block.h"

namespace qm::image {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

class Pictures : public ::testing::Test {
 protected:
  ::qm::testing::TestFolder folder_;
  // Initialised from folder_, so it must stay declared after it.
  fs::path dir_ = folder_.path();
  // Writes b under name in the test folder and returns the full path. The extension matters, since
  // it decides the format when the bytes have no known signature.
  std::string put(const std::string& name, const Bytes& b) {
    write_bytes(dir_ / name, b);
    return (dir_ / name).string();
  }
};

std::uint32_t u32le(const Bytes& b, std::size_t at) {
  // The top byte is widened to unsigned before the shift, because 128 or more shifted by 24 does
  // not fit an int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// RGBA of the reply's pixel (x, y).
std::array<int, 4> px(const Bytes& reply, std::uint32_t x, std::uint32_t y) {
  // The row length comes from the reply itself, so x and y are positions in the upright picture.
  // In a picture 3 wide, pixel (1, 1) starts at byte 8 + 4 * 4 = 24.
  const std::size_t at = 8 + (std::size_t(y) * u32le(reply, 0) + x) * 4;
  return {reply[at], reply[at + 1], reply[at + 2], reply[at + 3]};
}

// An EXIF block with tag 274, Orientation, as its only field.
Bytes orientation_block(std::uint16_t orientation) {
  ExifBlock b;
  b.ifd0 = {b.short_(274, orientation)};
  return b.build();
}

TEST_F(Pictures, EveryOrientationTurnsThePictureUpright) {
  // A 3 x 2 picture whose pixels are all different: red = 10 * x, green = 10 * y.
  const std::uint32_t w = 3, h = 2;
  Bytes rgb;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) rgb.insert(rgb.end(), {std::uint8_t(10 * x), std::uint8_t(10 * y), 0});
  // Where the stored pixel (x, y) lands, by the EXIF meaning of each value.
  auto target = [&](int o, std::uint32_t x, std::uint32_t y) -> std::pair<std::uint32_t, std::uint32_t> {
    // With w = 3 and h = 2, orientation 6 moves stored (0, 0) to (1, 0) and (2, 1) to (0, 2), a
    // quarter turn clockwise. Values 5 to 8 exchange the axes, so y supplies the new column.
    switch (o) {
      case 2: return {w - 1 - x, y};
      case 3: return {w - 1 - x, h - 1 - y};
      case 4: return {x, h - 1 - y};
      case 5: return {y, x};
      case 6: return {h - 1 - y, x};
      case 7: return {h - 1 - y, w - 1 - x};
      case 8: return {y, w - 1 - x};
      default: return {x, y};
    }
  };
  for (int o = 1; o <= 8; ++o) {
    auto reply = load_pixels_blocking(put("o.png", make_png(w, h, rgb, PNG_COLOR_TYPE_RGB, 8, orientation_block(o))));
    ASSERT_TRUE(reply) << reply.error();
    // Asserted before the pixels are read, because px would look in the wrong place, or past the
    // end, if the size were wrong.
    ASSERT_EQ(u32le(*reply, 0), o >= 5 ? h : w) << o;
    ASSERT_EQ(u32le(*reply, 4), o >= 5 ? w : h) << o;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        auto [tx, ty] = target(o, x, y);
        // The source has no alpha, so 255 is expected. As no two stored pixels are equal, a wrong
        // mapping cannot pass by chance.
        EXPECT_EQ(px(*reply, tx, ty), (std::array<int, 4>{int(10 * x), int(10 * y), 0, 255}))
            << "orientation " << o << " pixel " << x << "," << y;
      }
  }
  // An orientation outside 1..8 leaves the picture as stored.
  auto odd = load_pixels_blocking(put("odd.png", make_png(w, h, rgb, PNG_COLOR_TYPE_RGB, 8, orientation_block(9))));
  ASSERT_TRUE(odd);
  // A width of 3 shows that the sides were not exchanged.
  EXPECT_EQ(u32le(*odd, 0), w);
}

TEST_F(Pictures, JpegWithOrientationSixIsTurned) {
  // Left half white, right half black, stored 64 x 32.
  Bytes rgb(64 * 32 * 3, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) std::fill_n(&rgb[(y * 64 + x) * 3], 3, 255);
  // JPEG is lossy, so the checks below use limits near white and black, at points well away from
  // the edge between the halves.
  auto reply = load_pixels_blocking(put("six.jpg", make_jpeg(64, 32, rgb, 3, orientation_block(6))));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(u32le(*reply, 0), 32u);
  EXPECT_EQ(u32le(*reply, 4), 64u);
  // 8 bytes of size and 32 * 64 * 4 = 8192 bytes of pixels make 8200.
  EXPECT_EQ(reply->size(), 8u + 32 * 64 * 4);
  // Turned clockwise, the stored left half is now on top.
  EXPECT_GT(px(*reply, 16, 8)[0], 240);
  // The upright picture is 64 high, so row 56 lies in the lower half, which was the stored right
  // half.
  EXPECT_LT(px(*reply, 16, 56)[0], 15);
}

TEST_F(Pictures, SampleLayoutsBecomeRgba8) {
  // Grey PNG: r = g = b, alpha 255.
  auto grey = load_pixels_blocking(put("g.png", make_png(2, 1, {7, 200}, PNG_COLOR_TYPE_GRAY)));
  ASSERT_TRUE(grey);
  EXPECT_EQ(px(*grey, 1, 0), (std::array<int, 4>{200, 200, 200, 255}));
  // RGBA PNG keeps its alpha.
  auto rgba = load_pixels_blocking(put("a.png", make_png(1, 1, {1, 2, 3, 77}, PNG_COLOR_TYPE_RGBA)));
  ASSERT_TRUE(rgba);
  EXPECT_EQ(px(*rgba, 0, 0), (std::array<int, 4>{1, 2, 3, 77}));
  // One pixel: 8 bytes of size and 4 of RGBA.
  EXPECT_EQ(rgba->size(), 12u);
  // 16-bit PNG grey with alpha, scaled from the full range.
  Bytes g16(4);
  // Grey, then alpha. 65535 / 255 is 257, so 257 * 100 comes out as exactly 100 in 8 bits.
  const std::uint16_t vals[2] = {65535, 257 * 100};
  std::memcpy(g16.data(), vals, 4);
  auto wide = load_pixels_blocking(put("w.png", make_png(1, 1, g16, PNG_COLOR_TYPE_GRAY_ALPHA, 16)));
  ASSERT_TRUE(wide) << wide.error();
  EXPECT_EQ(px(*wide, 0, 0), (std::array<int, 4>{255, 255, 255, 100}));
  // Lossless WebP with alpha.
  auto webp = load_pixels_blocking(put("a.webp", make_webp_lossless(2, 1, {9, 8, 7, 6, 200, 100, 50, 255})));
  ASSERT_TRUE(webp) << webp.error();
  // The encoding is lossless, so the values must match exactly; colours of 9, 8, 7 beside an alpha
  // of 6 also show that they are not multiplied by it.
  EXPECT_EQ(px(*webp, 0, 0), (std::array<int, 4>{9, 8, 7, 6}));
  EXPECT_EQ(px(*webp, 1, 0), (std::array<int, 4>{200, 100, 50, 255}));
}

TEST_F(Pictures, TiffLayouts) {
  const std::uint32_t w = 20, h = 18;  // more than one tile and strip each way
  // Makes the samples of a w x h picture, pixel by pixel with the channels side by side. bps is 8
  // or 16; other depths would be written as 16-bit samples into a buffer of another size.
  auto pattern = [&](std::uint16_t spp, std::uint16_t bps) {
    Bytes b(std::size_t(w) * h * spp * (bps / 8));
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (std::uint16_t c = 0; c < spp; ++c) {
          // Each channel is shifted by 50, so exchanged channels show up. At (3, 5) channel 1 is
          // 33 + 15 + 50 = 98.
          const std::uint32_t v8 = (x * 11 + y * 3 + c * 50) % 256;
          const std::size_t i = (std::size_t(y) * w + x) * spp + c;
          if (bps == 8) b[i] = std::uint8_t(v8);
          else {
            // Multiplying by 257 spreads 0..255 over the full 16-bit range, so scaling back gives
            // v8 exactly and one expected value serves both depths.
            const std::uint16_t v = std::uint16_t(v8 * 257);
            std::memcpy(&b[i * 2], &v, 2);
          }
        }
    return b;
  };
  // Each case changes the sample depth, the channel count or the storage in tiles or planes, while
  // the expected pixels follow the same formula.
  struct Case { const char* name; TiffSpec spec; };
  const Case cases[] = {
      {"rgb16", {w, h, 3, 16}},
      {"rgb8-tiled", {w, h, 3, 8, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, true}},
      {"rgba8-planar", {w, h, 4, 8, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, false, true, 0, EXTRASAMPLE_UNASSALPHA}},
      {"grey16", {w, h, 1, 16, PHOTOMETRIC_MINISBLACK}},
  };
  for (const Case& c : cases) {
    const fs::path file = dir_ / (std::string(c.name) + ".tif");
    make_tiff(file, c.spec, pattern(c.spec.spp, c.spec.bps));
    auto reply = load_pixels_blocking(file.string());
    ASSERT_TRUE(reply) << c.name << ": " << reply.error();
    ASSERT_EQ(u32le(*reply, 0), w) << c.name;
    for (std::uint32_t y = 0; y < h; y += 5)
      for (std::uint32_t x = 0; x < w; x += 3) {
        auto v = [&](int ch) { return int((x * 11 + y * 3 + ch * 50) % 256); };
        const bool grey = c.spec.spp == 1;
        // Grey repeats its one channel three times, and only the four-channel case takes its alpha
        // from the pattern.
        std::array<int, 4> want = {v(0), grey ? v(0) : v(1), grey ? v(0) : v(2), c.spec.spp == 4 ? v(3) : 255};
        EXPECT_EQ(px(*reply, x, y), want) << c.name << " at " << x << "," << y;
      }
  }
  // A bilevel TIFF takes libtiff's RGBA route: rows stay in stored order.
  {
    TIFF* t = TIFFOpen((dir_ / "bits.tif").c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    // With black as the minimum, a set bit is white: 0xF0 gives four white pixels then four black,
    // and 0x0F the reverse. Rows in the wrong order would therefore fail the checks.
    std::uint8_t rows[2] = {0xF0, 0x0F};
    TIFFWriteScanline(t, &rows[0], 0, 0);
    TIFFWriteScanline(t, &rows[1], 1, 0);
    // Closing writes the directory to disk, so it must come before the file is loaded.
    TIFFClose(t);
    auto bits = load_pixels_blocking((dir_ / "bits.tif").string());
    ASSERT_TRUE(bits) << bits.error();
    EXPECT_EQ(px(*bits, 0, 0), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(px(*bits, 7, 0), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(px(*bits, 0, 1), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(px(*bits, 7, 1), (std::array<int, 4>{255, 255, 255, 255}));
  }
  // A TIFF's own Orientation tag turns it, once.
  TiffSpec turned{2, 1, 1, 8, PHOTOMETRIC_MINISBLACK};
  // The tag is the TIFF's own, with no separate EXIF block. A 2 x 1 picture turned once becomes 1
  // x 2, while a second turn would make it 2 x 1 again.
  turned.orientation = 6;
  make_tiff(dir_ / "turned.tif", turned, {10, 20});
  auto reply = load_pixels_blocking((dir_ / "turned.tif").string());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(u32le(*reply, 0), 1u);
  EXPECT_EQ(u32le(*reply, 4), 2u);
  // Clockwise, the stored left pixel goes to the top.
  EXPECT_EQ(px(*reply, 0, 0)[0], 10);
  EXPECT_EQ(px(*reply, 0, 1)[0], 20);
}

TEST_F(Pictures, FormatByContentThenExtension) {
  const Bytes png = make_png(1, 1, {5, 6, 7}, PNG_COLOR_TYPE_RGB);
  // The PNG signature wins over the .jpg name; sent to the JPEG decoder, this file would fail.
  auto as_jpg = load_pixels_blocking(put("really-png.jpg", png));
  ASSERT_TRUE(as_jpg) << as_jpg.error();
  EXPECT_EQ(px(*as_jpg, 0, 0), (std::array<int, 4>{5, 6, 7, 255}));

  // Here the signature wins over a name that could be decoded. The ten bytes are no complete GIF,
  // but the format is refused before any decoder sees them.
  auto gif = load_pixels_blocking(put("gif.png", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}));
  ASSERT_FALSE(gif);
  EXPECT_EQ(gif.error(), "The image format GIF is not supported");

  // Neither the bytes nor the extension is known, so no format is left to try.
  auto unknown = load_pixels_blocking(put("data.xyz", {1, 2, 3, 4}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "The image format could not be determined");

  // No signature, but the name says TIFF (any case): the TIFF decoder answers.
  auto tif = load_pixels_blocking(put("junk.TIF", {1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_FALSE(tif);
  // The exact text belongs to the TIFF codec, so the test asks only for some other message that is
  // not empty.
  EXPECT_NE(tif.error(), "The image format could not be determined");
  EXPECT_FALSE(tif.error().empty());

  auto missing = load_pixels_blocking((dir_ / "missing.png").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(Pictures, DamagedAndOversizedFilesFail) {
  Bytes rgb(64 * 64 * 3, 128);
  Bytes jpeg = make_jpeg(64, 64, rgb);
  // The header lies in the half that is kept, so the failure comes from the missing image data.
  jpeg.resize(jpeg.size() / 2);
  auto cut = load_pixels_blocking(put("cut.jpg", jpeg));
  ASSERT_FALSE(cut);
  EXPECT_NE(cut.error().find("Premature end"), std::string::npos) << cut.error();

  // 20000 x 20000 RGBA needs 1.6 GB: refused from the header, before any pixel.
  auto big = load_pixels_blocking(put("big.png", png_header_only(20000, 20000)));
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().find("512 MiB"), std::string::npos) << big.error();

  Bytes png = make_png(8, 8, Bytes(8 * 8 * 3, 1), PNG_COLOR_TYPE_RGB);
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the end of the chunk before
  // it.
  png.resize(png.size() - 20);
  EXPECT_FALSE(load_pixels_blocking(put("cut.png", png)));
  // With no bytes to show a signature, the .jpg name selects the JPEG decoder, which must fail on
  // empty input.
  EXPECT_FALSE(load_pixels_blocking(put("empty.jpg", {})));
}

TEST_F(Pictures, LargeFilesAreNotReadWhole) {
  // A small TIFF picture followed by 6 GB of (sparse) data, as layered
  // TIFFs keep their layers: decoded from its directory, never loaded whole.
  const fs::path tif = dir_ / "layered.tif";
  TiffSpec spec{2, 1, 1, 8, PHOTOMETRIC_MINISBLACK};
  make_tiff(tif, spec, {10, 20});
  // Extending the file leaves a hole that reads as zeros, so 6 GiB of length takes almost no disk
  // space where the file system supports sparse files.
  fs::resize_file(tif, 6ull << 30);
  auto reply = load_pixels_blocking(tif.string());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(px(*reply, 1, 0), (std::array<int, 4>{20, 20, 20, 255}));
  // Any other format that large cannot hold a picture within the budget.
  const std::string png = put("huge.png", make_png(1, 1, {1, 2, 3}, PNG_COLOR_TYPE_RGB));
  // The PNG at the start is complete, so only the file's length can cause the refusal, which comes
  // before its content is loaded.
  fs::resize_file(png, 3ull << 30);
  auto refused = load_pixels_blocking(png);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("512 MiB"), std::string::npos) << refused.error();
}

TEST_F(Pictures, ParallelDecodesReportTheirOwnMessages) {
  // Broken files of every codec, decoded on many threads at once: each
  // failure carries the message its own decode gave when run alone.
  Bytes jpeg = make_jpeg(64, 64, Bytes(64 * 64 * 3, 128));
  jpeg.resize(jpeg.size() / 2);
  Bytes png = make_png(8, 8, Bytes(8 * 8 * 3, 1), PNG_COLOR_TYPE_RGB);
  png.resize(png.size() - 20);
  // All five get past the choice of format and fail in their codec: the JPEG and PNG are cut
  // short, the TIFF points to a directory at byte 99 of an 8-byte file, and the WebP and BMP end
  // after their first few bytes.
  const std::vector<std::string> files = {put("p1.jpg", jpeg), put("p2.png", png), put("p3.tif", {'I', 'I', 42, 0, 99, 0, 0, 0}),
                                          put("p4.webp", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}),
                                          put("p5.bmp", {'B', 'M', 0, 0})};
  std::vector<std::string> alone;
  // Run one at a time first, so each recorded message is free of influence from other threads.
  for (const std::string& f : files) {
    auto r = load_pixels_blocking(f);
    ASSERT_FALSE(r) << f;
    alone.push_back(r.error());
  }
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // The threads start on different files, so different codecs overlap: thread 0 begins with
        // the JPEG and thread 1 with the PNG. In all, 8 * 40 = 320 decodes run.
        const std::size_t k = std::size_t(t + i) % files.size();
        auto r = load_pixels_blocking(files[k]);
        // A success counts as wrong too, and it is tested first so that error() is read only from
        // a failure.
        if (r || r.error() != alone[k]) ++wrong;
      }
    });
  // All threads must end before the count is read and before the vectors they refer to go away.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

using testing::camera_file;

TEST(PicturesFromCameras, RealFiles) {
  const fs::path six = camera_file("jpeg-samsung-sm-j327t1-orientation6.jpg");
  const fs::path eight = camera_file("jpeg-leica-t-typ701-orientation8.jpg");
  const fs::path tiff16 = camera_file("tiff16-dcraw-canon-eos-d30.tif");
  QM_REQUIRE_CAMERA_FILES(six, eight, tiff16);
  auto a = open_image(six.string());
  ASSERT_TRUE(a) << a.error();
  // The expected sizes are the upright ones; orientations 6 and 8 exchange the sides, so both
  // pictures are higher than wide.
  EXPECT_EQ(a->width, 1932u);
  EXPECT_EQ(a->height, 2576u);
  auto b = open_image(eight.string());
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->width, 3264u);
  EXPECT_EQ(b->height, 4928u);
  auto t = load_pixels_blocking(tiff16.string());
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(u32le(*t, 0), 1088u);
  EXPECT_EQ(u32le(*t, 4), 724u);
  EXPECT_EQ(t->size(), 8u + 1088 * 724 * 4);
}

// Looks convert up through the shell; the exit status is 0 only when it is found.
bool have_convert() { return std::system("command -v convert > /dev/null 2>&1") == 0; }

// ImageMagick's 8-bit RGBA of a file, as raw bytes.
Bytes magick_rgba(const fs::path& file, const fs::path& out) {
  // The rgba: prefix writes bare samples without a header, four bytes a pixel, which is the layout
  // of the reply after its first 8 bytes.
  const std::string cmd = "convert '" + file.string() + "' -depth 8 'rgba:" + out.string() + "' 2>/dev/null";
  // A failed command gives an empty result, which the size checks in the tests then catch.
  if (std::system(cmd.c_str()) != 0) return {};
  return read_bytes(out);
}

// Compares each BMP variant byte for byte with ImageMagick's own reading of it. The width of 13
// matters: a 24-bit row takes 39 bytes and is padded to 40, so a reader that ignores padding would
// drift.
TEST_F(Pictures, BmpVariantsWrittenByImageMagickMatch) {
  if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  // A picture with few colours (so palette and RLE variants are exact).
  const std::uint32_t w = 13, h = 7;
  Bytes rgb;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // v takes four values, 0, 80, 160 and 240, green follows from it and blue has two, so there
      // are 8 colours at most.
      const std::uint8_t v = std::uint8_t(((x / 3 + y) % 4) * 80);
      rgb.insert(rgb.end(), {v, std::uint8_t(255 - v), std::uint8_t(x < 6 ? 0 : 200)});
    }
  const fs::path src = dir_ / "src.png";
  write_bytes(src, make_png(w, h, rgb, PNG_COLOR_TYPE_RGB));
  struct Case { const char* name; const char* args; };
  for (const Case c : {Case{"v5", "BMP:"}, Case{"v3", "BMP3:"}, Case{"os2", "BMP2:"},
                       Case{"palette", "-type palette BMP3:"}, Case{"rle8", "-type palette -compress RLE BMP3:"},
                       Case{"alpha", "-alpha set -channel A -evaluate set 60% +channel BMP:"}}) {
    const fs::path bmp = dir_ / (std::string(c.name) + ".bmp");
    std::string args = c.args;
    // Holds the position of the last space, which divides the options from the format prefix:
    // "-type palette BMP3:" gives "-type palette" and "BMP3:". Without a space the whole text is
    // the prefix.
    const std::size_t colon = args.rfind(' ');
    const std::string options = colon == std::string::npos ? "" : args.substr(0, colon);
    const std::string prefix = colon == std::string::npos ? args : args.substr(colon + 1);
    const std::string cmd = "convert '" + src.string() + "' " + options + " '" + prefix + bmp.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // The reference is read from the BMP, not from the source PNG, so a change made while writing
    // the BMP affects both sides alike.
    const Bytes want = magick_rgba(bmp, dir_ / "want.rgba");
    ASSERT_EQ(want.size(), std::size_t(w) * h * 4) << c.name;
    auto reply = load_pixels_blocking(bmp.string());
    ASSERT_TRUE(reply) << c.name << ": " << reply.error();
    EXPECT_EQ(Bytes(reply->begin() + 8, reply->end()), want) << c.name;
  }
}

TEST(PicturesFromCameras, SixteenBitTiffMatchesImageMagick) {
  const fs::path tiff16 = camera_file("tiff16-dcraw-canon-eos-d30.tif");
  QM_REQUIRE_CAMERA_FILES(tiff16);
  if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const testing::TestFolder scratch;
  const fs::path out = scratch / "tiff16.rgba";
  const Bytes want = magick_rgba(tiff16, out);
  // The samples are in memory by now, so the file can go.
  fs::remove(out);
  auto reply = load_pixels_blocking(tiff16.string());
  ASSERT_TRUE(reply) << reply.error();
  // Also stops the test when ImageMagick failed and want is empty, which would otherwise pass with
  // nothing compared.
  ASSERT_EQ(want.size(), reply->size() - 8);
  // ImageMagick truncates 16-bit samples where this decoder rounds: at most
  // one step apart, never more.
  int worst = 0;
  // Keeps the largest difference over all samples. For example, a 16-bit 200 is 0.78 of an 8-bit
  // step: truncated it is 0, rounded it is 1.
  for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int(want[i]) - int((*reply)[8 + i])));
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace qm::image
