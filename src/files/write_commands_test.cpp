/*
 * Calls the write_file and write_tiff commands directly, with the target and picture size in
 * headers and the content in the body or in a pending upload, and checks both the Json answer and
 * what is on disk. byte_request builds the raw-bytes requests, and tiff_rgb reads saved pictures
 * back through libtiff. Failure cases also pin which check answers first, since the commands read
 * their headers in a fixed order before touching the disk. The last test covers forget_copies,
 * which takes a plain list of paths and answers how many files it removed.
 */
#include <tiffio.h>

#include <gtest/gtest.h>

#include "base/folders.h"
#include "command/commands.h"
#include "files/test_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::put_text;
using testing::TestFolder;
using testing::text_of;

// Body and headers are moved into a request with a fixed name. The name selects nothing here,
// because the tests call the command functions themselves.
Request byte_request(std::vector<std::pair<std::string, std::string>> headers, Bytes body) {
  return Request{"write", std::move(body), std::move(headers)};
}

TEST(WriteFile, CreatesFoldersAndNumbersTakenNames) {
  TestFolder dir;
  Uploads uploads;
  const std::string target = (dir / "out" / "deep" / "photo.jpg").native();
  // Needs a variable: the command takes its request by non-const reference, which a temporary
  // cannot bind to. The second write builds a fresh request.
  auto first = byte_request({{"x-path", target}}, Bytes{'a'});
  auto answer = cmd::write_file(first, uploads);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, Json(target));

  auto second = byte_request({{"x-path", target}}, Bytes{'b'});
  EXPECT_EQ(*cmd::write_file(second, uploads), Json((dir / "out" / "deep" / "photo-2.jpg").native()));
  EXPECT_EQ(text_of(target), "a");
  EXPECT_EQ(text_of(dir / "out" / "deep" / "photo-2.jpg"), "b");
}

TEST(WriteFile, PercentDecodedPathAndUploadPayload) {
  TestFolder dir;
  Uploads uploads;
  // Puts the upload in place by hand under the id that x-upload gives below. Its content differs
  // from the body 'x', so the saved text shows which of the two was used.
  uploads.pending["up-1"] = Bytes{'u', 'p'};
  // %C3%A9 is the percent-encoded form of the two UTF-8 bytes of é; the answer and the file name
  // must hold the bytes themselves.
  auto request = byte_request({{"x-path", dir.path().native() + "/caf%C3%A9.txt"}, {"x-upload", "up-1"}}, Bytes{'x'});
  auto answer = cmd::write_file(request, uploads);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, Json(dir.path().native() + "/caf\xc3\xa9.txt"));
  EXPECT_EQ(text_of(dir / "caf\xc3\xa9.txt"), "up");
}

TEST(WriteFile, Failures) {
  TestFolder dir;
  Uploads uploads;
  // The path is read before the payload, so the missing header is what gets reported.
  auto no_path = byte_request({}, Bytes{});
  EXPECT_EQ(cmd::write_file(no_path, uploads).error(), "missing x-path");
  // The path is good but the body is Json, not bytes. The payload is taken before any folder or
  // file is made, so "a" must not exist at the end.
  Request json_body{"write_file", Json::object(), {{"x-path", (dir / "a").native()}}};
  EXPECT_EQ(cmd::write_file(json_body, uploads).error(), "expected raw bytes");
  put_text(dir / "blocker", "x");
  auto blocked = byte_request({{"x-path", (dir / "blocker" / "a.jpg").native()}}, Bytes{1});
  EXPECT_NE(cmd::write_file(blocked, uploads).error().find("(os error "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "a"));
}

// Reads back the pixels of an RGB TIFF file, or nothing when it is not one.
Bytes tiff_rgb(const fs::path& path, std::uint32_t& width, std::uint32_t& height) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return {};
  std::uint16_t samples = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  // The cast makes the product 64 bits wide on 64-bit systems; 2 × 2 pixels give 12 bytes.
  Bytes rgb(static_cast<std::size_t>(width) * height * 3);
  // Scanlines are read in order from the top, each into its own slice of width × 3 bytes, so the
  // result can be compared with a flat list of pixels.
  for (std::uint32_t y = 0; samples == 3 && y < height; ++y) TIFFReadScanline(tif, rgb.data() + y * width * 3, y);
  TIFFClose(tif);
  return samples == 3 ? rgb : Bytes{};
}

TEST(WriteTiff, DropsAlphaAndKeepsPixelsInOrder) {
  TestFolder dir;
  Uploads uploads;
  const Bytes rgba{1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128, 10, 11, 12, 1};
  // The size travels as decimal text; 2 × 2 × 4 = 16 matches the payload exactly.
  auto request = byte_request({{"x-path", (dir / "t.tif").native()}, {"x-width", "2"}, {"x-height", "2"}}, rgba);
  auto answer = cmd::write_tiff(request, uploads);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, Json((dir / "t.tif").native()));
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(tiff_rgb(dir / "t.tif", w, h), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 2u);

  // The same request again finds t.tif taken, so pictures follow the same numbering as plain
  // bytes.
  auto again = byte_request({{"x-path", (dir / "t.tif").native()}, {"x-width", "2"}, {"x-height", "2"}}, rgba);
  EXPECT_EQ(*cmd::write_tiff(again, uploads), Json((dir / "t-2.tif").native()));
}

TEST(WriteTiff, PngByExtension) {
  TestFolder dir;
  Uploads uploads;
  // The upper-case extension must still select PNG, even though the command is called write_tiff.
  auto request = byte_request({{"x-path", (dir / "p.PNG").native()}, {"x-width", "1"}, {"x-height", "1"}},
                              Bytes{9, 8, 7, 6});
  ASSERT_TRUE(cmd::write_tiff(request, uploads).ok());
  // These eight bytes are the PNG signature, so the content, not just the name, is checked.
  EXPECT_EQ(text_of(dir / "p.PNG").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(WriteTiff, RefusalsInHeaderOrderAndNothingWritten) {
  TestFolder dir;
  Uploads uploads;
  const std::string path = (dir / "sub" / "x.tif").native();
  // One request that must be refused: its headers, the length of a zero-filled body, and the exact
  // message expected.
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t bytes;
    std::string message;
  } cases[] = {
      {{{"x-width", "2"}, {"x-height", "2"}}, 16, "missing x-path"},
      {{{"x-path", path}, {"x-height", "2"}}, 16, "missing x-width"},
      {{{"x-path", path}, {"x-width", "two"}}, 16, "bad width"},
      {{{"x-path", path}, {"x-width", "2"}, {"x-height", "-2"}}, 16, "bad height"},
      {{{"x-path", path}, {"x-width", "2"}, {"x-height", "2"}}, 15, "pixel size mismatch"},
      {{{"x-path", path}, {"x-width", "2"}, {"x-height", "2"}}, 17, "pixel size mismatch"},
      // 4 × 2^31 × 2^31 wraps to 0 in 64 bits; an empty payload must not pass.
      {{{"x-path", path}, {"x-width", "2147483648"}, {"x-height", "2147483648"}}, 0, "pixel size mismatch"},
      {{{"x-path", path}, {"x-width", "4294967295"}, {"x-height", "4294967295"}}, 12, "pixel size mismatch"},
  };
  // Order matters in the table: the "two" case lacks x-height as well, yet must answer "bad
  // width", because the width is parsed before the height is looked up.
  for (auto& c : cases) {
    auto request = byte_request(c.headers, Bytes(c.bytes));
    auto answer = cmd::write_tiff(request, uploads);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.message);
  }
  // 5 × 0 × 4 equals the empty payload, so the size check passes and the request reaches the check
  // for pixels.
  auto empty = byte_request({{"x-path", path}, {"x-width", "5"}, {"x-height", "0"}}, Bytes{});
  // The sentence is spelled out instead of using the constant, so a change to the text the user
  // sees fails here.
  EXPECT_EQ(cmd::write_tiff(empty, uploads).error(), "The picture cannot be saved: it has no pixels.");
  auto jpeg = byte_request({{"x-path", (dir / "sub" / "x.jpg").native()}, {"x-width", "1"}, {"x-height", "1"}},
                           Bytes(4));
  auto answer = cmd::write_tiff(jpeg, uploads);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find(".jpg"), std::string::npos);
  // One check for all the refusals above: each has to come before create_parent_folders, or "sub"
  // would be left behind.
  EXPECT_FALSE(fs::exists(dir / "sub"));
}

TEST(ForgetCopies, RemovesOnlyFilesInsidePhotos) {
  TestFolder dir;
  // Set up before the first call that looks for the app's folders. Being declared after dir, it is
  // also destroyed before it.
  testing::ScopedXdgFolders xdg(dir.path());
  EXPECT_EQ(*cmd::forget_copies({(dir / "x").native()}), Json(0));  // no Photos folder yet

  const fs::path photos = app_data_dir() / "Photos";
  put_text(photos / "a.jpg", "a");
  put_text(photos / "b.jpg", "b");
  fs::create_directories(photos / "album");
  // "Photos2" begins with "Photos", so comparing paths as plain strings would take this file for
  // one inside the folder.
  put_text(app_data_dir() / "Photos2" / "c.jpg", "c");
  put_text(dir / "outside.jpg", "o");
  fs::create_symlink(dir / "outside.jpg", photos / "link.jpg");

  EXPECT_EQ(*cmd::forget_copies({}), Json(0));
  auto removed = cmd::forget_copies({
      (photos / "a.jpg").native(),
      (photos / "a.jpg").native(),                        // listed twice, counted once
      (photos / "album" / ".." / "b.jpg").native(),       // made canonical first
      (photos / "album").native(),                        // folders stay
      (app_data_dir() / "Photos2" / "c.jpg").native(),    // a sibling sharing the prefix
      (photos / "link.jpg").native(),                     // resolves outside
      (photos / "missing.jpg").native(),
      "",
  });
  // Only a.jpg and b.jpg count. The other entries neither raise the number nor turn the answer
  // into an error.
  EXPECT_EQ(*removed, Json(2));
  EXPECT_FALSE(fs::exists(photos / "a.jpg"));
  EXPECT_FALSE(fs::exists(photos / "b.jpg"));
  EXPECT_TRUE(fs::is_directory(photos / "album"));
  EXPECT_TRUE(fs::exists(app_data_dir() / "Photos2" / "c.jpg"));
  // The link inside Photos was listed, but the file it points to must survive.
  EXPECT_TRUE(fs::exists(dir / "outside.jpg"));
}

}  // namespace
}  // namespace qm
