/*
 * Checks the preview search, the orientation lookup and the RAW name rule on inputs assembled byte
 * by byte. fake_jpeg writes just the markers that the search walks, append joins such pieces and
 * padding into a file, and exif_app1 wraps a small TIFF block as a payload for fake_jpeg. No
 * picture is ever decoded, so the scan bytes need not make sense. The last test runs the same
 * search on real camera files and is skipped when none of them is present.
 */
#include "raw/preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/camera_files.h"
#include "testkit/tiff_writer.h"

namespace qm::raw {
namespace {

// A marker-level JPEG: SOI, optional APP1 payload, a frame header of the
// given code and size, a scan with a few entropy bytes, EOI.
Bytes fake_jpeg(std::uint16_t w, std::uint16_t h, std::uint8_t sof = 0xC0, const Bytes& app1 = {},
                bool eoi = true) {
  Bytes b = {0xFF, 0xD8};
  if (!app1.empty()) {
    // A segment's length counts its own two bytes but not the marker, so a payload of 6 bytes is
    // written as 00 08. The payload can be at most 65533 bytes.
    const std::size_t n = app1.size() + 2;
    b.insert(b.end(), {0xFF, 0xE1, std::uint8_t(n >> 8), std::uint8_t(n)});
    b.insert(b.end(), app1.begin(), app1.end());
  }
  // The length 0x0B covers the 11 bytes after the marker, and the height stands before the width.
  // A wrong length would send the walk to a place without a marker, and the candidate would be
  // given up.
  b.insert(b.end(), {0xFF, sof, 0x00, 0x0B, 0x08, std::uint8_t(h >> 8), std::uint8_t(h), std::uint8_t(w >> 8),
                     std::uint8_t(w), 0x01, 0x01, 0x11, 0x00});
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  // FF 00 is an escaped data byte, which the search for the end marker has to pass over.
  b.insert(b.end(), {0x12, 0x34, 0xFF, 0x00, 0x56});
  if (eoi) b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

void append(Bytes& to, const Bytes& what) { to.insert(to.end(), what.begin(), what.end()); }

struct Found {
  std::size_t start, length;
  std::uint32_t w, h;
};

TEST(FindEmbeddedJpeg, ChoosesTheLargestAcceptableJpeg) {
  const Bytes small = fake_jpeg(160, 120), mid = fake_jpeg(1616, 1080), big = fake_jpeg(6000, 4000);
  Bytes file(37, 0x00);
  const std::size_t at_small = file.size();
  append(file, small);
  file.resize(file.size() + 11, 0xFF);  // stray FF bytes between previews
  const std::size_t at_mid = file.size();
  append(file, mid);
  append(file, Bytes(5, 0x20));
  auto f = find_embedded_jpeg(file);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->start, at_mid);
  EXPECT_EQ(f->length, mid.size());
  EXPECT_EQ(f->width, 1616u);
  EXPECT_EQ(f->height, 1080u);
  (void)at_small;

  const std::size_t at_big = file.size();
  append(file, big);
  append(file, Bytes(8, 0));
  // The same buffer has grown, so the earlier winner is still in it and must now lose to the 6000
  // x 4000 preview.
  f = find_embedded_jpeg(file);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->start, at_big);
  EXPECT_EQ(f->width, 6000u);
}

TEST(FindEmbeddedJpeg, RejectsWhatThePreviewRuleExcludes) {
  struct Case {
    const char* name;
    Bytes file;
    std::optional<std::uint32_t> width;
  };
  // Both areas are 120000, and only a strictly larger area replaces the best so far. The differing
  // widths, 400 and 300, show which one was kept.
  Bytes ties = fake_jpeg(400, 300);
  append(ties, Bytes(6, 0));
  Bytes second_tie = fake_jpeg(300, 400);
  const std::size_t first_len = ties.size();
  append(ties, second_tie);
  append(ties, Bytes(6, 0));

  // Its 636000 pixels are plenty, so only the width can rule it out.
  Bytes narrow = fake_jpeg(159, 4000);
  append(narrow, Bytes(6, 0));

  Bytes lossless = fake_jpeg(2000, 1000, 0xC3);
  append(lossless, Bytes(6, 0));

  // No EOI: the candidate is given up, but a JPEG inside its segments is
  // still found.
  Bytes inner_app1 = {'E', 'x', 'i', 'f', 0, 0};
  append(inner_app1, fake_jpeg(640, 480));
  append(inner_app1, Bytes(6, 0));
  // The search for the outer end fails and is remembered from behind the outer scan header. The
  // inner JPEG asks from an earlier position, so that remembered miss must not be applied to it.
  Bytes no_eoi = fake_jpeg(3000, 2000, 0xC0, inner_app1, false);

  // 70 fill bytes before the frame header exhaust the marker budget.
  Bytes filled = {0xFF, 0xD8};
  filled.insert(filled.end(), 70, 0xFF);
  {
    Bytes rest = fake_jpeg(800, 600);
    // Leaves out the FF D8 and the FF of the frame marker; the last of the 70 FF bytes takes the
    // place of that FF.
    filled.insert(filled.end(), rest.begin() + 3, rest.end());
  }
  append(filled, Bytes(6, 0));

  const std::vector<Case> cases = {
      {"equal areas keep the first", ties, 400u},
      {"159 pixels wide is never chosen", narrow, std::nullopt},
      {"lossless frames are skipped", lossless, std::nullopt},
      {"a JPEG without EOI is not found but its inner one is", no_eoi, 640u},
      {"more than 64 marker bytes", filled, std::nullopt},
      {"too short", Bytes{0xFF, 0xD8, 0xFF}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = find_embedded_jpeg(c.file);
    ASSERT_EQ(f.has_value(), c.width.has_value());
    if (f) {
      EXPECT_EQ(f->width, *c.width);
    }
  }
  EXPECT_EQ(find_embedded_jpeg(ties)->start, 0u);
  (void)first_len;
}

TEST(FindEmbeddedJpeg, NeverVisitsTheThumbnailInsideAFoundPreview) {
  // The APP1 of a 200x150 preview holds a 1000x800 JPEG: it must not win.
  Bytes inner = fake_jpeg(1000, 800);
  Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
  append(app1, inner);
  // The inner JPEG has 800000 pixels against 30000 and would win if visited. Its end marker lies
  // inside the APP1, and the outer end is searched only behind the scan header, so it does not cut
  // the outer JPEG short.
  Bytes file = fake_jpeg(200, 150, 0xC0, app1);
  append(file, Bytes(6, 0));
  const auto f = find_embedded_jpeg(file);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->start, 0u);
  EXPECT_EQ(f->width, 200u);
}

TEST(FindEmbeddedJpeg, ManyStartMarkersWithoutEndStayLinear) {
  // 4 MiB of SOI + SOF + SOS headers and no EOI anywhere: each candidate would
  // search to the end of the file without the remembered miss.
  Bytes unit = fake_jpeg(800, 600, 0xC0, {}, false);
  // A unit is 30 bytes, so 4 MiB hold about 140000 candidates. The result is the same with or
  // without the remembered miss; what it saves is time.
  Bytes file;
  while (file.size() < (4u << 20)) append(file, unit);
  EXPECT_FALSE(find_embedded_jpeg(file));
}

Bytes exif_app1(std::uint16_t orientation, std::uint16_t type = 3) {
  testkit::TiffWriter t(false);
  // Tag 274 is Orientation. Type 3 is written as 16-bit values and the others as 32-bit ones,
  // which lets a test store a good value under a type that the reader refuses.
  t.set_first_ifd(t.add_ifd({type == 3 ? t.shorts(274, {orientation}) : t.longs(274, {orientation}, type)}));
  Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
  append(app1, t.bytes());
  return app1;
}

TEST(PreviewOrientation, ReadsTheJpegsOwnExifAndTheContainers) {
  EXPECT_EQ(preview_exif_orientation(fake_jpeg(640, 480, 0xC0, exif_app1(6))), 6u);
  EXPECT_EQ(preview_exif_orientation(fake_jpeg(640, 480, 0xC0, exif_app1(9))), std::nullopt);
  EXPECT_EQ(preview_exif_orientation(fake_jpeg(640, 480, 0xC0, exif_app1(8, 4))), 8u);
  // The value 8 is in range; it is refused for its type, as a JPEG's own EXIF counts only with
  // types 1, 3 and 4.
  EXPECT_EQ(preview_exif_orientation(fake_jpeg(640, 480, 0xC0, exif_app1(8, 9))), std::nullopt);
  EXPECT_EQ(preview_exif_orientation(fake_jpeg(640, 480)), std::nullopt);

  testkit::TiffWriter tiff(true);
  tiff.set_first_ifd(tiff.add_ifd({tiff.shorts(274, {8})}));
  EXPECT_EQ(container_orientation(tiff.bytes()), 8u);
  EXPECT_EQ(tiff_orientation_at(tiff.bytes(), 0), 8u);

  // CR3-like: no TIFF header at 0, TIFF block after the first "CMT1".
  auto cmt = [](std::uint16_t o) {
    testkit::TiffWriter t(true);
    t.set_first_ifd(t.add_ifd({t.shorts(274, {o})}));
    Bytes b = {'C', 'M', 'T', '1'};
    append(b, t.bytes());
    return b;
  };
  Bytes cr3(100, 0);
  append(cr3, cmt(6));
  EXPECT_EQ(container_orientation(cr3), 6u);

  // Only the first CMT1 is looked at, so its invalid 0 gives no result although a valid 6 follows.
  Bytes first_invalid(16, 0);
  append(first_invalid, cmt(0));
  append(first_invalid, cmt(6));
  EXPECT_EQ(container_orientation(first_invalid), std::nullopt);

  // Three bytes of the tag fall inside the first MiB and the fourth just outside. With one zero
  // less the whole tag would fit and be found.
  Bytes beyond_mib(0x100000 - 3, 0);
  append(beyond_mib, cmt(6));
  EXPECT_EQ(container_orientation(beyond_mib), std::nullopt);
}

TEST(IsRawPath, TableOfNames) {
  // Trailing slashes and "/." are dropped first, so "/dir.nef/" counts. A leading dot alone starts
  // no extension, and the accented letter takes two bytes, which makes that extension four bytes
  // long.
  const std::pair<const char*, bool> cases[] = {
      {"photo.DNG", true},      {"/a/b/a.b.cr2", true},   {"x.Rw2", true},        {"x.dcr", true},
      {".dng", false},          {"photo.dng.jpg", false}, {"photo.", false},      {"/a/..", false},
      {"photo.dngx", false},    {"photo", false},         {"/dir.nef/", true},   {"", false},
      {"p.j\xC3\xA9g", false}, {"/a/x.ARW/.", true},  {"/", false},         {"x.nef/..", false},
  };
  for (const auto& [path, raw] : cases) EXPECT_EQ(is_raw_path(path), raw) << path;
}

using testing::read_camera_file;

TEST(FindEmbeddedJpeg, RealCameraFilesGiveTheirLargestPreview) {
  struct Case {
    const char* file;
    std::uint32_t w, h;
    std::size_t start, length;
  };
  // The image exiftool extracts as the largest one, up to its EOI (exiftool
  // also hands out the padding that some cameras put after it).
  const Case cases[] = {
      {"nikon-d7100-truncated.nef", 6000, 4000, 1189376, 2287892},
      {"sony-slt-a55v-truncated.arw", 1616, 1080, 163891, 1129817},
      {"canon-eos-r6-pruned.cr3", 1620, 1080, 102176, 389450},
      {"canon-eos-d30.crw", 1440, 960, 3305054, 281609},
      {"canon-eos-1ds-mark-iii-truncated.cr2", 2784, 1856, 42308, 296899},
  };
  int seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = read_camera_file(c.file);
    // Absent files are passed over one by one; the test counts as skipped only when not one was
    // there.
    if (!bytes) continue;
    ++seen;
    const auto f = find_embedded_jpeg(*bytes);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, c.w);
    EXPECT_EQ(f->height, c.h);
    EXPECT_EQ(f->start, c.start);
    EXPECT_EQ(f->length, c.length);
  }
  if (seen == 0) GTEST_SKIP() << testing::camera_file_missing(testing::camera_folder());
}

}  // namespace
}  // namespace qm::raw
