/*
 * Writes small PNGs with write_png_export and examines them in three ways: as raw chunks, as
 * pixels decoded by libpng, and through the pngcheck tool when it is installed. The pixel data
 * comes from pattern(), so a decoded image can be compared byte for byte with what was sent. Files
 * go into a shared test folder and are removed once they have been read. Bad arguments are tested
 * as well, including that they leave no file behind.
 */
#include "meta/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "meta/icc_profile.h"
#include "testkit/temp_folder.h"
#include "testkit/tools.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

fs::path temp_path(const std::string& name) {
  return testing::shared_test_folder() / name;
}
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
using testing::have_tool;
const auto run = testing::run_command;

struct Chunk {
  std::string type;
  Bytes data;
};
// Starts after the 8-byte signature. A chunk is a 4-byte big-endian length, 4 bytes of type, n
// bytes of data and a 4-byte checksum, hence the step of 12 + n; the checksum is skipped.
std::vector<Chunk> chunks(const Bytes& png) {
  std::vector<Chunk> out;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t n = (std::size_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    out.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                   Bytes(png.begin() + at + 8, png.begin() + at + 8 + n)});
    at += 12 + n;
  }
  return out;
}

// Reads the rows back as stored (16-bit samples turned back to little-endian).
Bytes decode(const fs::path& path, std::uint32_t& width, std::uint32_t& height, int& depth) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  depth = png_get_bit_depth(png, info);
  // PNG stores 16-bit samples big-endian; swapping gives the byte order the writer was handed.
  if (depth == 16) png_set_swap(png);
  Bytes pixels(png_get_rowbytes(png, info) * height);
  for (std::uint32_t y = 0; y < height; ++y) png_read_row(png, pixels.data() + y * png_get_rowbytes(png, info), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return pixels;
}

Bytes pattern(std::size_t n) {
  Bytes out(n);
  // Mixing in i >> 3 stops the bytes from repeating every 256: index 0 gives 0 and index 256 gives
  // 32.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
  return out;
}

TEST(PngWriter, ChunksAndProfile) {
  for (unsigned depth : {8u, 16u}) {
    const fs::path path = temp_path("chunks.png");
    // Three samples per pixel: 105 bytes at depth 8, 210 at depth 16.
    const Bytes pixels = pattern(7 * 5 * 3 * depth / 8);
    ASSERT_TRUE(write_png_export(path, 7, 5, depth, pixels, srgb_icc_profile()));
    const Bytes png = read_file(path);
    fs::remove(path);
    const auto list = chunks(png);
    // IHDR, iCCP, at least one IDAT, and IEND.
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list.front().type, "IHDR");
    EXPECT_EQ(list[1].type, "iCCP");
    // Large images may be split over several IDAT chunks; anything else here would be metadata the
    // export should not carry.
    for (std::size_t i = 2; i + 1 < list.size(); ++i) EXPECT_EQ(list[i].type, "IDAT");
    EXPECT_EQ(list.back().type, "IEND");
    // Width and height take the first 8 bytes, so depth is at 8, colour type at 9 and interlace at
    // 12.
    const Bytes& ihdr = list.front().data;
    EXPECT_EQ(ihdr[8], depth);
    EXPECT_EQ(ihdr[9], 2) << "colour type RGB";
    EXPECT_EQ(ihdr[12], 0) << "no interlace";
    // iCCP: name, zero, compression method 0, then the zlib stream of the profile.
    const Bytes& iccp = list[1].data;
    const std::size_t name_end = std::find(iccp.begin(), iccp.end(), 0) - iccp.begin();
    ASSERT_LT(name_end + 2, iccp.size());
    EXPECT_EQ(iccp[name_end + 1], 0);
    Bytes profile(4096);
    // n goes in as the room available and comes back as the unpacked size.
    uLongf n = profile.size();
    ASSERT_EQ(uncompress(profile.data(), &n, iccp.data() + name_end + 2, iccp.size() - name_end - 2), Z_OK);
    profile.resize(n);
    EXPECT_EQ(profile, srgb_icc_profile());
  }
}

TEST(PngWriter, PixelsReadBackAtBothDepths) {
  for (unsigned depth : {8u, 16u}) {
    const fs::path path = temp_path("pixels.png");
    Bytes pixels = pattern(33 * 17 * 3 * depth / 8);
    if (depth == 16) {
      // The pattern continues after this pixel; swapped bytes would come back as 0x3412 and fail
      // the comparison.
      pixels[0] = 0x34;  // red of the first pixel: 0x1234, sent little-endian
      pixels[1] = 0x12;
    }
    ASSERT_TRUE(write_png_export(path, 33, 17, depth, pixels, srgb_icc_profile()));
    std::uint32_t w = 0, h = 0;
    int d = 0;
    const Bytes back = decode(path, w, h, d);
    fs::remove(path);
    EXPECT_EQ(w, 33u);
    EXPECT_EQ(h, 17u);
    EXPECT_EQ(d, static_cast<int>(depth));
    EXPECT_EQ(back, pixels) << "depth " << depth;
  }
}

TEST(PngWriter, RefusesBadInputWithoutCreatingAFile) {
  const fs::path path = temp_path("bad.png");
  // A 2 by 2 picture at depth 8 needs 12 bytes, one more than given.
  EXPECT_EQ(write_png_export(path, 2, 2, 8, Bytes(11), {}).error(), "pixel size mismatch");
  EXPECT_EQ(write_png_export(path, 0, 2, 8, Bytes(), {}).error(), "bad width");
  EXPECT_EQ(write_png_export(path, 2, 0, 8, Bytes(), {}).error(), "bad height");
  // Both sides pass the range checks, but 6 * (2^31 - 1)^2 does not fit in 64 bits, so the
  // overflow test has to refuse it.
  EXPECT_EQ(write_png_export(path, 0x7FFFFFFF, 0x7FFFFFFF, 16, Bytes(6), {}).error(), "pixel size mismatch");
  // The arguments are checked before fopen, so none of the calls above may leave a file.
  EXPECT_FALSE(fs::exists(path));
  // Error 2 is ENOENT: fopen does not create the missing folder.
  const Status unwritable = write_png_export("/nonexistent-folder/x.png", 1, 1, 8, Bytes(3), {});
  ASSERT_FALSE(unwritable);
  EXPECT_NE(unwritable.error().find("(os error 2)"), std::string::npos) << unwritable.error();
}

TEST(PngWriter, PngcheckListsExactlyTheExpectedChunks) {
  if (!have_tool("pngcheck")) GTEST_SKIP() << "pngcheck is not installed";
  const fs::path path = temp_path("check.png");
  ASSERT_TRUE(write_png_export(path, 64, 48, 16, pattern(64 * 48 * 6), srgb_icc_profile()));
  const std::string out = run("pngcheck -v '" + path.string() + "' 2>&1");
  fs::remove(path);
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  std::vector<std::string> seen;
  for (std::size_t at = out.find("chunk "); at != std::string::npos; at = out.find("chunk ", at + 1)) {
    const std::string type = out.substr(at + 6, 4);
    // Repeated types in a row are listed once, so the number of IDAT chunks does not matter.
    if (seen.empty() || seen.back() != type) seen.push_back(type);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"IHDR", "iCCP", "IDAT", "IEND"})) << out;
}

}  // namespace
}  // namespace qm
