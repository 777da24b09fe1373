/*
 * Checks the scan on files written to a temporary folder, and at the end on photos from real
 * cameras. The walk tests compare lists of relative paths taken from scan_blocking, where empty
 * files will do because the extension decides. The entry tests call scan_entry directly on JPEG,
 * PNG and bare EXIF data built to hold or lack particular fields.
 */
#include "image/scan.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testkit/camera_files.h"
#include "testkit/image_files.h"
#include "testkit/temp_folder.h"
#include "meta/exif_test_block.h"

namespace qm::image {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

class Scan : public ::testing::Test {
 protected:
  ::qm::testing::TestFolder folder_;
  // Initialised from folder_, so it must stay declared after it.
  fs::path dir_ = folder_.path();
  // Creates missing parent folders and returns the full path, ready to pass to scan_entry.
  std::string put(const std::string& rel, const Bytes& b = {}) {
    fs::create_directories((dir_ / rel).parent_path());
    write_bytes(dir_ / rel, b);
    return (dir_ / rel).string();
  }
  std::vector<std::string> names(const Json& result) {
    std::vector<std::string> out;
    const std::string prefix = dir_.string() + "/";
    for (const Json& e : result["files"]) {
      const std::string p = e["path"].get<std::string>();
      // A path outside the test folder is kept whole, so it stands out in a failed comparison.
      out.push_back(p.rfind(prefix, 0) == 0 ? p.substr(prefix.size()) : p);
    }
    return out;
  }
};

using Names = std::vector<std::string>;

TEST_F(Scan, WalkOrderAndRecursion) {
  put("b.jpg");
  put("A.JPG");
  put("notes.txt");
  put("sub/c.png");
  put("Z/z.jpg");
  put("a.jpg");
  put("IMG_9.jpg");
  put("IMG_10.jpg");
  // Names sort by byte: capitals come before small letters, and IMG_10 before IMG_9 because '1' is
  // less than '9'. The folder Z takes its place among the files, and notes.txt drops out by
  // extension.
  EXPECT_EQ(names(scan_blocking({dir_.string()}, true)),
            (Names{"A.JPG", "IMG_10.jpg", "IMG_9.jpg", "Z/z.jpg", "a.jpg", "b.jpg", "sub/c.png"}));
  EXPECT_EQ(names(scan_blocking({dir_.string()}, false)), (Names{"A.JPG", "IMG_10.jpg", "IMG_9.jpg", "a.jpg", "b.jpg"}));
  // A given file and its folder: the file twice. A missing path: nothing.
  EXPECT_EQ(names(scan_blocking({(dir_ / "sub/c.png").string(), (dir_ / "sub").string(), (dir_ / "nope").string()}, false)),
            (Names{"sub/c.png", "sub/c.png"}));
  const Json result = scan_blocking({}, true);
  EXPECT_EQ(result["rawSkipped"], 0);
  EXPECT_TRUE(result["files"].is_array());
}

// The name "again" sorts before "sub", and its folder has left the walk by the time sub comes up.
// That is why x.jpg is expected under both names.
TEST_F(Scan, LinkCyclesAreWalkedOnce) {
  put("sub/x.jpg");
  fs::create_directory_symlink(dir_, dir_ / "sub" / "loop");
  fs::create_directory_symlink(dir_ / "sub", dir_ / "again");
  // "again" reaches sub through a link (walked); sub/loop leads back to the
  // start, which is already on the walk.
  EXPECT_EQ(names(scan_blocking({dir_.string()}, true)), (Names{"again/x.jpg", "sub/x.jpg"}));
}

// Only the text after the last dot counts, so "x.jpg.txt" is no photo. ".jpg" fails because its
// only dot is the first character, while "._IMG_0001.JPG" has a later one.
TEST_F(Scan, PhotoExtensions) {
  struct Case { const char* name; bool photo; };
  for (const Case c : {Case{"photo.JPEG", true}, Case{"x.TiF", true}, Case{"x.webp", true}, Case{"x.bmp", true},
                       Case{"x.NEF", true}, Case{"x.cr3", true}, Case{"photo.gif", false}, Case{"noext", false},
                       Case{".jpg", false}, Case{"x.jpg.txt", false}, Case{"._IMG_0001.JPG", true}}) {
    EXPECT_EQ(is_photo_path("/p/" + std::string(c.name)), c.photo) << c.name;
  }
  EXPECT_EQ(lower_extension("a/b.JpG"), "jpg");
  EXPECT_EQ(lower_extension("a/b."), "");
  EXPECT_EQ(lower_extension("a/.."), "");
  // A dot in a folder name must not be taken for the start of an extension.
  EXPECT_EQ(lower_extension("a.x/b"), "");
}

// Builds an EXIF block for one camera. An empty make or model leaves that field out altogether,
// and a fnum_den of 0 gives an f-number with no value.
Bytes camera_block(const std::string& make, const std::string& model, std::uint32_t fnum_den = 10) {
  ExifBlock b;
  if (!make.empty()) b.ifd0.push_back(b.ascii(271, make));
  if (!model.empty()) b.ifd0.push_back(b.ascii(272, model));
  b.ifd0.push_back(b.pointer(34665, 1));
  // Tags are listed in rising order, as a TIFF directory stores them. 28 over the default 10 is
  // what the entry shows as aperture 2.8.
  b.exif = {b.rational(33434, 1, 200),         b.rational(33437, 28, fnum_den), b.short_(34855, 640),
            b.ascii(36867, "2023:07:14 18:05:09"), b.rational(37386, 35, 1),     b.long_(40962, 6000),
            b.long_(40963, 4000),              b.ascii(42036, "RF24-105mm F4 L IS USM")};
  return b.build();
}

TEST_F(Scan, EntryFromExif) {
  const std::string path = put("e.jpg", jpeg_shell_with_exif(camera_block("Canon", "Canon EOS R5")));
  const Json e = *scan_entry(path);
  EXPECT_EQ(e["path"], path);
  EXPECT_EQ(e["name"], "e.jpg");
  EXPECT_EQ(e["folder"], dir_.string());
  EXPECT_EQ(e["size"], fs::file_size(path));
  EXPECT_EQ(e["camera"], "Canon EOS R5");
  EXPECT_EQ(e["lens"], "RF24-105mm F4 L IS USM");
  EXPECT_EQ(e["iso"], 640);
  EXPECT_EQ(e["shutter"], "1/200");
  // Compared as printed text, because a double widened from the f32 would print as about
  // 2.79999995. The 35.0 below likewise checks that a whole number still prints as a float.
  EXPECT_EQ(e["aperture"].dump(), "2.8");
  EXPECT_EQ(e["focal"].dump(), "35.0");
  // The block stores the date with colons; the display text has dashes.
  EXPECT_EQ(e["taken"], "2023-07-14 18:05:09");
  EXPECT_EQ(e["width"], 6000);
  EXPECT_EQ(e["height"], 4000);
  EXPECT_EQ(e["raw"], false);

  struct Case { const char* make; const char* model; const char* camera; };
  // Covers a make that is not a prefix of the model, each of the two missing, and a prefix that
  // differs only in case, where the model's own spelling is kept.
  for (const Case c : {Case{"NIKON CORPORATION", "NIKON Z 6", "NIKON CORPORATION NIKON Z 6"},
                       Case{"Canon", "", "Canon"}, Case{"", "X100V", "X100V"}, Case{"FUJIFILM", "fujifilm X-T5", "fujifilm X-T5"}}) {
    const Json x = *scan_entry(put("c.jpg", jpeg_shell_with_exif(camera_block(c.make, c.model))));
    EXPECT_EQ(x["camera"], c.camera) << c.make << "|" << c.model;
  }
  // A fraction over 0 must become null, not infinity or 0.
  EXPECT_TRUE((*scan_entry(put("d.jpg", jpeg_shell_with_exif(camera_block("A", "B", 0)))))["aperture"].is_null());
}

TEST_F(Scan, KeysInTheirOrder) {
  // Decided at compile time from the Json type, so the order check below takes effect once that
  // type keeps insertion order.
  if constexpr (std::is_same_v<Json, nlohmann::json>)
    GTEST_SKIP() << "the command's Json type sorts object keys; ScanEntry order needs an ordered JSON type";
  const Json e = *scan_entry(put("k.jpg", jpeg_shell_with_exif(camera_block("Canon", "Canon EOS R5"))));
  std::vector<std::string> keys;
  for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Names{"path", "name", "folder", "size", "modified", "camera", "lens", "iso", "shutter", "aperture",
                         "focal", "taken", "width", "height", "raw"}));
}

TEST_F(Scan, SizesWithoutExifAndRawFiles) {
  // No EXIF: the header's stored size, not turned.
  const Bytes rgb(40 * 30 * 3, 100);
  EXPECT_EQ((*scan_entry(put("plain.jpg", make_jpeg(40, 30, rgb))))["width"], 40);
  ExifBlock turned;
  // This EXIF has an orientation but no size, so the width must still come from the header. It
  // stays 40 x 30, although the picture would be shown as 30 x 40.
  turned.ifd0 = {turned.short_(274, 6)};
  const Json t = *scan_entry(put("turned.jpg", make_jpeg(40, 30, rgb, 3, turned.build())));
  EXPECT_EQ(t["width"], 40);
  EXPECT_EQ(t["height"], 30);
  EXPECT_TRUE(t["camera"].is_null());
  // 70000 does not fit in 16 bits; a width cut to that size would read 4464.
  EXPECT_EQ((*scan_entry(put("p.png", png_header_only(70000, 3))))["width"], 70000);
  // Unreadable content: an entry with nulls.
  const Json junk = *scan_entry(put("._IMG_0001.JPG", {0, 1, 2, 3}));
  // The file exists and is regular, so there is an entry even though its content yields nothing.
  EXPECT_TRUE(junk["width"].is_null());
  EXPECT_TRUE(junk["shutter"].is_null());
  EXPECT_TRUE(junk["camera"].is_null());
  // A named pipe that looks like a photo is not one, and is not waited on.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.jpg").c_str(), 0600), 0);
  EXPECT_FALSE(scan_entry((dir_ / "pipe.jpg").string()));
  // A RAW file keeps no size even when its EXIF has one.
  const Json raw = *scan_entry(put("r.cr2", camera_block("Canon", "Canon EOS R5")));
  // The block is written bare, without a JPEG shell, and carries 6000 x 4000. The nulls below
  // therefore show that the size was dropped, not that it was missing.
  EXPECT_EQ(raw["raw"], true);
  EXPECT_EQ(raw["camera"], "Canon EOS R5");
  EXPECT_TRUE(raw["width"].is_null());
  EXPECT_TRUE(raw["height"].is_null());
}

TEST_F(Scan, ModifiedTimeAndUnicode) {
  const std::string old = put("old.jpg");
  // The pair holds access and modification time. Both lie before 1970, where the entry reports 0
  // instead of wrapping to a huge unsigned number.
  struct timespec times[2] = {{-100000, 0}, {-100000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  EXPECT_EQ((*scan_entry(old))["modified"], 0);
  const std::string now = put("now.jpg");
  // One nanosecond short of the next second: rounding to nearest would give 1700000001.
  struct timespec later[2] = {{1700000000, 999999999}, {1700000000, 999999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, now.c_str(), later, 0), 0);
  EXPECT_EQ((*scan_entry(now))["modified"], 1700000000u);
  // A name that is not valid UTF-8 reaches JSON with U+FFFD in its place.
  const Json bad = *scan_entry(put("bad\xFF.jpg"));
  // The byte FF cannot occur in valid UTF-8. It becomes the three bytes EF BF BD, which are
  // U+FFFD.
  EXPECT_EQ(bad["name"], "bad\xEF\xBF\xBD.jpg");
  EXPECT_NO_THROW(bad.dump());
}

using testing::camera_file;

TEST(ScanCameraFiles, RealFiles) {
  const fs::path gps = camera_file("jpeg-sony-dsc-hx5v-gps.jpg");
  const fs::path nef = camera_file("nikon-d7100-truncated.nef");
  // This has to come before the scans: scan_entry gives nothing for a missing file, and the
  // results below are dereferenced unchecked.
  QM_REQUIRE_CAMERA_FILES(gps, nef);
  const Json j = *scan_entry(gps.string());
  EXPECT_EQ(j["camera"], "SONY DSC-HX5V");
  EXPECT_EQ(j["shutter"], "1/250");
  EXPECT_EQ(j["aperture"].dump(), "3.5");
  EXPECT_EQ(j["iso"], 125);
  EXPECT_EQ(j["taken"], "2010-05-15 17:12:05");
  const Json n = *scan_entry(nef.string());
  // The make is not a prefix of the model, so both appear, as in the built Nikon case above.
  EXPECT_EQ(n["camera"], "NIKON CORPORATION NIKON D7100");
  EXPECT_EQ(n["shutter"], "1/30");
  EXPECT_EQ(n["raw"], true);
  EXPECT_TRUE(n["width"].is_null());
}

}  // namespace
}  // namespace qm::image
