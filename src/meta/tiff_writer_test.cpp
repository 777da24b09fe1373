/*
 * Checks the TIFF writer against three readers that share no code with it: a small directory
 * parser, libtiff, and the tiffinfo and exiftool programs where they are installed. The structure
 * tests parse the returned bytes, follow the pointer entries of directory 0 into the
 * sub-directories and compare raw value bytes. The export tests write a whole file to the shared
 * test folder, read it back and compare strips and samples with the pixels that went in. That file
 * lasts as long as the object handed to the test, which removes it at the end.
 */
#include "meta/tiff_writer.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "meta/icc_profile.h"
#include "testkit/temp_folder.h"
#include "testkit/tools.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The caller makes sure the bytes exist. In le32 the upper half is already unsigned when it is
// shifted, so a top byte of 0x80 or more cannot run into a sign bit.
std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

// A directory as stored: tag -> (type, count, value bytes), read with the TIFF rules.
struct Stored {
  std::uint32_t type, count;
  Bytes value;
};
// Failed expectations are recorded and parsing goes on, so one broken entry still leaves the
// others to compare.
std::map<std::uint32_t, Stored> read_dir(const Bytes& b, std::size_t at) {
  // Bytes per value, indexed by TIFF type number: type 3 (short) takes 2, type 5 (rational) takes
  // 8. Types start at 1, so slot 0 is a filler.
  static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  // TIFF wants directories on word boundaries, so a value of odd length before one needs a padding
  // byte.
  EXPECT_EQ(at % 2, 0u) << "directory at odd offset " << at;
  std::map<std::uint32_t, Stored> out;
  const std::uint32_t n = le16(b, at);
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    // A two-byte entry count comes first, then 12 bytes an entry: tag at 0, type at 2, count at 4,
    // value at 8. The second entry of a directory at 8 starts at 8 + 2 + 12 = 22.
    const std::size_t e = at + 2 + 12 * i;
    Stored s{le16(b, e + 2), le32(b, e + 4), {}};
    const std::size_t len = std::size_t{s.count} * sizes[s.type];
    // Up to four bytes sit in the entry itself, such as "N" with its zero byte; for anything
    // longer, such as an 8-byte rational, the entry holds an offset from the start of the
    // structure.
    const std::size_t from = len <= 4 ? e + 8 : le32(b, e + 8);
    EXPECT_LE(from + len, b.size());
    s.value.assign(b.begin() + from, b.begin() + from + len);
    // The strict comparison also catches a repeated tag. As `last` starts at 0, a directory
    // holding tag 0 would fail here too.
    EXPECT_GT(le16(b, e), last) << "entries must be sorted by tag";
    last = le16(b, e);
    out[last] = s;
  }
  EXPECT_EQ(le32(b, at + 2 + 12 * n), 0u) << "no second image directory";
  return out;
}

fs::path temp_path(const std::string& name) {
  return testing::shared_test_folder() / name;
}

// A file that cannot be opened comes back as empty bytes, not as an error.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

using testing::have_tool;
const auto run = testing::run_command;

// Four TIFF, four EXIF and two GPS fields in mixed order, so the writer has to both split and sort
// them. Some values fit in their entry and others need an offset.
std::vector<ExifField> sample_fields() {
  ExifField gps_ref = exif_ascii(1, ExifDir::Gps, "N");
  ExifField lat{2, ExifDir::Gps, 0, {}};
  lat.value.type = ExifType::Rational;
  // 52 degrees, 30 minutes and 1234 / 100 = 12.34 seconds, the text exiftool has to print in the
  // last test.
  lat.value.rationals = {{52, 1}, {30, 1}, {1234, 100}};
  ExifField bias{37380, ExifDir::Exif, 0, {}};
  bias.value.type = ExifType::SRational;
  bias.value.srationals = {{-2, 3}};
  ExifField make = exif_ascii(271, ExifDir::Tiff, "Maker");
  ExifField lens{42034, ExifDir::Exif, 0, {}};
  lens.value.type = ExifType::Rational;
  lens.value.rationals = {{24, 1}, {70, 1}, {28, 10}, {28, 10}};
  ExifField padded{315, ExifDir::Tiff, 0, {}};  // "Ann" followed by three zero bytes
  padded.value.type = ExifType::Ascii;
  padded.value.ascii = {"Ann", "", ""};
  return {exif_long(40962, ExifDir::Exif, {3}), gps_ref, make, bias, exif_short(274, ExifDir::Tiff, {1}),
          lat, exif_undefined(36864, ExifDir::Exif, Bytes{'0', '2', '3', '2'}), lens, padded,
          exif_rational(282, ExifDir::Tiff, 300, 1)};
}

TEST(TiffWriter, RowsPerStrip) {
  // A row takes width * 3 * depth / 8 bytes. 6000 pixels at 8 bits make 18,000, so 3 rows fit in
  // 65,536; 21845 pixels make 65,535, so one just fits; 30000 make 90,000, where none fits and the
  // minimum of 1 applies. A width of 0 answers the height.
  struct Case {
    std::uint32_t width, height;
    unsigned depth;
    std::uint32_t rows;
  } cases[] = {{6000, 4000, 16, 1}, {6000, 4000, 8, 3}, {1000, 1000, 8, 21}, {100, 5, 8, 5},
               {3, 2, 8, 2},        {30000, 10, 8, 1}, {21845, 9, 8, 1},    {0, 7, 8, 7}};
  for (const Case& c : cases)
    EXPECT_EQ(tiff_rows_per_strip(c.width, c.height, c.depth), c.rows) << c.width << "x" << c.height << "@" << c.depth;
}

TEST(TiffWriter, StructureKeepsTypesAndValuesInSortedDirectories) {
  auto block = write_tiff_structure(sample_fields(), std::nullopt);
  ASSERT_TRUE(block) << block.error();
  const Bytes& b = *block;
  // The bytes 49 49 2A 00, "II" and the number 42, read as one little-endian value. Directory 0
  // follows right behind this 8-byte header.
  ASSERT_EQ(le32(b, 0), 0x002A4949u);
  ASSERT_EQ(le32(b, 4), 8u);
  auto ifd0 = read_dir(b, 8);
  EXPECT_EQ(ifd0.size(), 6u);  // 271, 274, 282, 315 and the two pointers
  EXPECT_FALSE(ifd0.count(273)) << "no strips without pixels";
  EXPECT_EQ(ifd0[271].type, 2u);
  EXPECT_EQ(ifd0[271].value, (Bytes{'M', 'a', 'k', 'e', 'r', 0}));
  EXPECT_EQ(ifd0[315].value, (Bytes{'A', 'n', 'n', 0, 0, 0}));
  EXPECT_EQ(ifd0[274].type, 3u);
  EXPECT_EQ(ifd0[274].value, (Bytes{1, 0}));
  EXPECT_EQ(ifd0[282].type, 5u);
  // The numerator 300 is 44 + 1 * 256, followed by the denominator 1.
  EXPECT_EQ(ifd0[282].value, (Bytes{44, 1, 0, 0, 1, 0, 0, 0}));
  // The value of 34665 is the offset of the EXIF directory, and 34853 below does the same for GPS.
  auto exif = read_dir(b, le32(ifd0[34665].value, 0));
  EXPECT_EQ(exif.size(), 4u);
  EXPECT_EQ(exif[36864].type, 7u);
  EXPECT_EQ(exif[36864].value, (Bytes{'0', '2', '3', '2'}));
  EXPECT_EQ(exif[37380].type, 10u);
  // The signed numerator -2 is stored in two's complement.
  EXPECT_EQ(exif[37380].value, (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}));
  EXPECT_EQ(exif[40962].type, 4u);
  EXPECT_EQ(exif[42034].count, 4u);
  // Each rational takes 8 bytes, so offset 16 is the numerator of the third one: 28 of 28/10 here,
  // 1234 of the GPS seconds below.
  EXPECT_EQ(le32(exif[42034].value, 16), 28u);
  auto gps = read_dir(b, le32(ifd0[34853].value, 0));
  EXPECT_EQ(gps.size(), 2u);
  EXPECT_EQ(gps[1].value, (Bytes{'N', 0}));
  EXPECT_EQ(gps[2].count, 3u);
  EXPECT_EQ(le32(gps[2].value, 16), 1234u);
}

TEST(TiffWriter, NoGpsDirectoryWithoutGpsFields) {
  std::vector<ExifField> fields;
  for (ExifField& f : sample_fields())
    if (f.dir != ExifDir::Gps) fields.push_back(f);
  auto block = write_tiff_structure(fields, std::nullopt);
  ASSERT_TRUE(block) << block.error();
  auto ifd0 = read_dir(*block, 8);
  EXPECT_TRUE(ifd0.count(34665));
  EXPECT_FALSE(ifd0.count(34853));
}

TEST(TiffWriter, RefusesWhatItCannotWrite) {
  ExifField unknown{5, ExifDir::Exif, 0, {}};
  ExifField interop = exif_ascii(1, ExifDir::Interop, "R98");
  // Each list breaks one rule: a tag twice in one directory, a field whose type was never set, and
  // a directory the writer does not handle.
  const std::vector<std::vector<ExifField>> bad = {
      {exif_short(274, ExifDir::Tiff, {1}), exif_short(274, ExifDir::Tiff, {6})}, {unknown}, {interop}};
  for (const auto& fields : bad) EXPECT_FALSE(write_tiff_structure(fields, std::nullopt));
  // The same tag in two directories is two different fields.
  EXPECT_TRUE(write_tiff_structure({exif_short(1, ExifDir::Gps, {1}), exif_short(1, ExifDir::Exif, {1})}, std::nullopt));
  // Offsets are 32 bits: strips past 4 GiB fail instead of wrapping.
  auto huge = write_tiff_structure({}, std::vector<std::uint64_t>{3ull << 30, 3ull << 30});
  // Each length fits in 32 bits, and the second strip would still start just past 3 GiB. It is the
  // end near 6 GiB that goes over, so the limit covers the whole file and not just the offsets.
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "the TIFF file would be larger than 4 GiB");
}

// The destructor deletes the file, so a copy would delete it early; export_tiff therefore hands
// out a pointer to a single object.
struct TiffFile {
  fs::path path;
  Bytes bytes;
  ~TiffFile() { fs::remove(path); }
};

std::unique_ptr<TiffFile> export_tiff(const std::string& name, std::uint32_t w, std::uint32_t h, unsigned depth,
                                      const Bytes& pixels, std::vector<ExifField> fields = sample_fields()) {
  auto file = std::make_unique<TiffFile>();
  file->path = temp_path(name);
  Status written = write_tiff_export(file->path, w, h, depth, pixels, std::move(fields), srgb_icc_profile());
  EXPECT_TRUE(written) << (written ? "" : written.error());
  file->bytes = read_file(file->path);
  return file;
}

TEST(TiffWriter, SmallEightBitExportReadsBackThroughLibtiff) {
  Bytes pixels;
  // 3 * 2 pixels of 3 samples make 18 bytes, and the largest, 17 * 13 = 221, does not wrap, so all
  // of them differ.
  for (int i = 0; i < 18; ++i) pixels.push_back(static_cast<std::uint8_t>(i * 13));
  auto file = export_tiff("small.tif", 3, 2, 8, pixels);
  auto ifd0 = read_dir(file->bytes, 8);
  EXPECT_EQ(le32(ifd0[278].value, 0), 2u);
  ASSERT_EQ(ifd0[273].count, 1u);
  EXPECT_EQ(le32(ifd0[279].value, 0), 18u);
  // Comparing up to the end of the file also shows that nothing follows the strip.
  EXPECT_EQ(Bytes(file->bytes.begin() + le32(ifd0[273].value, 0), file->bytes.end()), pixels);
  EXPECT_EQ(ifd0[34675].type, 7u);
  EXPECT_EQ(ifd0[34675].value, srgb_icc_profile());
  EXPECT_EQ(ifd0[258].value, (Bytes{8, 0, 8, 0, 8, 0}));

  // The handler is global to the process, so warnings stay off for later tests too.
  TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFOpen(file->path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  // TIFFGetField takes untyped pointers, so each variable must have the width libtiff writes: 32
  // bits for the two sides, 16 for the others.
  std::uint32_t w = 0, h = 0;
  std::uint16_t spp = 0, bps = 0, photometric = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(spp, 3);
  EXPECT_EQ(bps, 8);
  EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
  Bytes row(9);
  for (std::uint32_t y = 0; y < 2; ++y) {
    ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y), 1);
    EXPECT_EQ(row, Bytes(pixels.begin() + 9 * y, pixels.begin() + 9 * y + 9));
  }
  TIFFClose(tiff);
}

TEST(TiffWriter, SixteenBitSamplesStayLittleEndianAndStripsFollowTheRule) {
  // 1000 pixels at 16 bits: 6000-byte rows, 10 rows a strip, 25 rows -> strips of 10, 10, 5 rows.
  Bytes pixels(6000 * 25);
  // i * 7 alone repeats every 256 bytes; the second term shifts the pattern so that misplaced rows
  // show up.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  pixels[0] = 0x34;
  pixels[1] = 0x12;
  auto file = export_tiff("deep.tif", 1000, 25, 16, pixels);
  auto ifd0 = read_dir(file->bytes, 8);
  EXPECT_EQ(le32(ifd0[278].value, 0), 10u);
  ASSERT_EQ(ifd0[279].count, 3u);
  EXPECT_EQ(le32(ifd0[279].value, 0), 60000u);
  EXPECT_EQ(le32(ifd0[279].value, 8), 30000u);
  const std::uint32_t first = le32(ifd0[273].value, 0);
  EXPECT_EQ(file->bytes[first], 0x34);
  EXPECT_EQ(file->bytes[first + 1], 0x12);
  TIFF* tiff = TIFFOpen(file->path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  std::vector<std::uint16_t> row(3000);
  ASSERT_EQ(TIFFReadScanline(tiff, row.data(), 0), 1);
  EXPECT_EQ(row[0], 0x1234);
  // Row 24 is the last of the third strip, so reading it relies on that strip's own offset.
  ASSERT_EQ(TIFFReadScanline(tiff, row.data(), 24), 1);
  EXPECT_EQ(row[2999], pixels[pixels.size() - 2] | (pixels[pixels.size() - 1] << 8));
  TIFFClose(tiff);
}

TEST(TiffWriter, RefusesBadPictures) {
  const fs::path path = temp_path("bad.tif");
  EXPECT_EQ(write_tiff_export(path, 2, 2, 8, Bytes(11), {}, {}).error(), "pixel size mismatch");
  EXPECT_EQ(write_tiff_export(path, 2, 0, 8, Bytes(), {}, {}).error(), "bad height");
  EXPECT_EQ(write_tiff_export(path, 0, 2, 8, Bytes(), {}, {}).error(), "bad width");
  // The true size is near 6 * 2^64 bytes, more than 64 bits hold, and must still count as a
  // mismatch.
  EXPECT_EQ(write_tiff_export(path, 0xFFFFFFFF, 0xFFFFFFFF, 16, Bytes(6), {}, {}).error(), "pixel size mismatch");
  EXPECT_FALSE(fs::exists(path));
  const Status unwritable = write_tiff_export("/nonexistent-folder/x.tif", 1, 1, 8, Bytes(3), {}, {});
  ASSERT_FALSE(unwritable);
  // Error 2 is ENOENT, here for the missing folder.
  EXPECT_NE(unwritable.error().find("(os error 2)"), std::string::npos) << unwritable.error();
}

TEST(TiffWriter, PassesTiffinfoAndExiftool) {
  // Text fields with one string each: a value of several strings is legal EXIF but libtiff warns about it.
  std::vector<ExifField> fields;
  for (ExifField& f : sample_fields())
    if (f.tag != 315) fields.push_back(f);
  Bytes pixels(40 * 30 * 3, 0x80);
  auto file = export_tiff("tools.tif", 40, 30, 8, pixels, fields);
  if (have_tool("tiffinfo")) {
    // The order of the redirections matters: errors go to the captured output first, then the
    // normal output is dropped. Reversed, both would vanish and the check would prove nothing.
    const std::string errors = run("tiffinfo '" + file->path.string() + "' 2>&1 >/dev/null");
    EXPECT_EQ(errors, "");
  }
  if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const std::string out = run("exiftool -validate -warning -error -a '" + file->path.string() + "' 2>&1");
  // Without this line, a run that printed nothing would pass the next check.
  EXPECT_NE(out.find("Validate"), std::string::npos) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  const std::string tags = run("exiftool -s -Make -GPSLatitude -ExifVersion -ProfileDescription '" +
                               file->path.string() + "' 2>&1");
  EXPECT_NE(tags.find("Maker"), std::string::npos) << tags;
  EXPECT_NE(tags.find("52 deg 30' 12.34\""), std::string::npos) << tags;
  EXPECT_NE(tags.find("sRGB IEC61966-2.1"), std::string::npos) << tags;
}

}  // namespace
}  // namespace qm
