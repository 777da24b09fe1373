/*
 * Tests the EXIF reader against blocks built in memory, containers around them, temporary files
 * and real camera files. ExifBlock assembles a TIFF structure that parse_exif_tiff reads bare,
 * exif_from_bytes finds inside a container and read_exif reads from a path, where a RAW name adds
 * a search for an embedded preview. ordered_block is the shared sample: when its Make or Model
 * comes back, the whole path from container to displayed text has worked.
 */
#include "meta/exif.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "meta/exif_test_block.h"
#include "testkit/camera_files.h"
#include "testkit/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing::ExifBlock;
using testing::jpeg_shell_with_exif;

// Parses a block holding one EXIF-directory entry and answers that field.
ExifField exif_entry(const testing::TestEntry& e, bool le = true) {
  // The pointer is followed but not recorded as a field, so fields[0] is the entry under test.
  ExifBlock b(le);
  b.ifd0.push_back(b.pointer(exif_tag::kExifPointer, 1));
  b.exif.push_back(e);
  auto data = parse_exif_tiff(b.build());
  EXPECT_TRUE(data.has_value());
  if (!data || data->fields.empty()) return {};
  return data->fields[0];
}

std::string display_exif(const testing::TestEntry& e) { return exif_display(exif_entry(e)); }

TEST(ExifDisplay, ExposureTimeRule) {
  ExifBlock b;
  struct Case { std::uint32_t n, d; const char* text; };
  // Below one second the text is 1 over d/n, so 3/10 gives 10/3 as a double; from one up it is n/d
  // as a decimal. A zero numerator or denominator has texts of its own.
  for (const Case c : {Case{1, 250, "1/250"}, Case{10, 1, "10"}, Case{3, 10, "1/3.3333333333333335"},
                       Case{0, 1, "0/1"}, Case{1, 0, "inf"}, Case{0, 0, "NaN"}, Case{5, 2, "2.5"}}) {
    EXPECT_EQ(display_exif(b.rational(exif_tag::kExposureTime, c.n, c.d)), c.text) << c.n << "/" << c.d;
  }
  // The rule belongs to the EXIF directory's tag; elsewhere the default applies.
  ExifBlock t;
  t.ifd0.push_back(t.rational(exif_tag::kExposureTime, 1, 250));
  auto data = parse_exif_tiff(t.build());
  ASSERT_TRUE(data);
  EXPECT_EQ(exif_display(data->fields[0]), "1/250");
  // 1/250 reads the same under both rules; 3/10 tells them apart, since the EXIF rule would answer
  // 1/3.3333333333333335.
  t.ifd0[0] = t.rational(exif_tag::kExposureTime, 3, 10);
  EXPECT_EQ(exif_display(parse_exif_tiff(t.build())->fields[0]), "3/10");
}

TEST(ExifDisplay, DateTimeOriginalRule) {
  ExifBlock b;
  struct Case { std::string stored; const char* text; };
  // The first 19 characters must have the date and time layout; the date's colons then become
  // dashes and a tail such as .123 is dropped. Blanks mean unknown, and another shape falls back
  // to the quoted default.
  for (const Case& c : {Case{"2023:07:14 18:05:09", "2023-07-14 18:05:09"},
                        Case{std::string(19, ' '), "unknown"},
                        Case{"    :  :     :  :  ", "unknown"},
                        Case{"2023-07-14 18:05:09", "\"2023-07-14 18:05:09\""},
                        Case{"2023:07:14 18:05:09.123", "2023-07-14 18:05:09"},
                        Case{"2023:07:14 18:05", "\"2023:07:14 18:05\""}}) {
    EXPECT_EQ(display_exif(b.ascii(exif_tag::kDateTimeOriginal, c.stored)), c.text) << c.stored;
  }
}

TEST(ExifDisplay, DefaultRuleByType) {
  ExifBlock b;
  EXPECT_EQ(display_exif(b.ascii(exif_tag::kLensModel, "NIKON CORPORATION")), "\"NIKON CORPORATION\"");
  // Each zero byte ends a string, so a name followed by three zeros holds the name and two empty
  // strings.
  EXPECT_EQ(display_exif(b.ascii(exif_tag::kLensModel, "NIKON CORPORATION", 3)),
            "\"NIKON CORPORATION\", \"\", \"\"");
  EXPECT_EQ(display_exif(b.ascii(exif_tag::kLensModel, "50mm \xB5 \"q\\")),
            "\"50mm \\xb5 \\\"q\\\\\"");
  EXPECT_EQ(display_exif(b.ascii(exif_tag::kLensModel, "", 0)), "");
  // Found by fuzzing: an entry counting zero values copied from nowhere.
  EXPECT_EQ(display_exif({1, 3, 0, Bytes{}}), "");
  // The bytes below are little-endian, the order exif_entry builds by default: FE FF is 0xFFFE, -2
  // as a signed 16-bit value, and 00 00 C0 3F is 0x3FC00000, the float 1.5.
  EXPECT_EQ(display_exif({1, 3, 2, Bytes{7, 0, 9, 0}}), "7, 9");
  EXPECT_EQ(display_exif({1, 7, 3, Bytes{0x01, 0xAB, 0x00}}), "0x01ab00");
  EXPECT_EQ(display_exif({1, 8, 1, Bytes{0xFE, 0xFF}}), "-2");
  EXPECT_EQ(display_exif({1, 10, 1, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}}), "-1/3");
  EXPECT_EQ(display_exif({1, 11, 1, Bytes{0, 0, 0xC0, 0x3F}}), "1.5");
  EXPECT_EQ(display_exif(b.raw(1, 13, 2, 0x1a)), "unknown value (type=13, count=2, offset=0x1a)");
}

TEST(ExifValues, FirstUintAndRational) {
  ExifBlock b;
  EXPECT_EQ(exif_first_uint(exif_entry(b.short_(1, 640))), 640u);
  EXPECT_EQ(exif_first_uint(exif_entry(b.long_(1, 70000))), 70000u);
  EXPECT_EQ(exif_first_uint(exif_entry(b.rational(1, 1, 2))), std::nullopt);
  EXPECT_EQ(exif_first_rational(exif_entry(b.rational(1, 28, 10))), 2.8f);
  EXPECT_EQ(exif_first_rational(exif_entry(b.rational(1, 28, 0))), std::nullopt);
  EXPECT_EQ(exif_first_rational(exif_entry({1, 10, 1, Bytes{28, 0, 0, 0, 10, 0, 0, 0}})), std::nullopt);
}

// IFD0: Make, EXIF pointer, Model; EXIF: ExposureTime, interop pointer,
// ISO; interop: tag 1; IFD1: Orientation.
Bytes ordered_block(bool le) {
  ExifBlock b(le);
  b.ifd0 = {b.ascii(exif_tag::kMake, "Canon"), b.pointer(exif_tag::kExifPointer, 1),
            b.ascii(exif_tag::kModel, "Canon EOS R5"), b.pointer(exif_tag::kGpsPointer, 2)};
  // The interop pointer stands between two plain entries, so the parse test can see that a
  // sub-directory is read at the place of its pointer.
  b.exif = {b.rational(exif_tag::kExposureTime, 1, 200), b.pointer(exif_tag::kInteropPointer, 3),
            b.short_(exif_tag::kIsoSpeed, 400)};
  b.gps = {b.ascii(1, "N")};
  b.interop = {b.ascii(1, "R98")};
  b.ifd1 = {b.short_(exif_tag::kOrientation, 6)};
  return b.build();
}

TEST(ExifParse, ReadingOrderDirectoriesAndImages) {
  for (bool le : {true, false}) {
    auto data = parse_exif_tiff(ordered_block(le));
    ASSERT_TRUE(data) << le;
    struct Want { std::uint16_t tag; ExifDir dir; std::uint16_t image; };
    const std::vector<Want> want = {
        {exif_tag::kMake, ExifDir::Tiff, 0},        {exif_tag::kExposureTime, ExifDir::Exif, 0},
        {1, ExifDir::Interop, 0},                   {exif_tag::kIsoSpeed, ExifDir::Exif, 0},
        {exif_tag::kModel, ExifDir::Tiff, 0},       {1, ExifDir::Gps, 0},
        {exif_tag::kOrientation, ExifDir::Tiff, 1}};
    // Ten entries go in, three of them pointers, so seven fields come out. A mismatch has to stop
    // the test here, because the loop indexes data->fields by the length of want.
    ASSERT_EQ(data->fields.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(data->fields[i].tag, want[i].tag) << i;
      EXPECT_EQ(data->fields[i].dir, want[i].dir) << i;
      EXPECT_EQ(data->fields[i].image_index, want[i].image) << i;
    }
    EXPECT_EQ(exif_display(*data->field(exif_tag::kModel, ExifDir::Tiff)), "\"Canon EOS R5\"");
    EXPECT_EQ(exif_first_uint(*data->field(exif_tag::kIsoSpeed, ExifDir::Exif)), 400u);
    // The primary-image lookup never answers the thumbnail's entry.
    EXPECT_EQ(data->field(exif_tag::kOrientation, ExifDir::Tiff), nullptr);
    EXPECT_NE(data->field(exif_tag::kOrientation, ExifDir::Tiff, 1), nullptr);
  }
}

TEST(ExifParse, DamagedBlocksGiveNothing) {
  ExifBlock b;
  auto with = [&](std::vector<testing::TestEntry> entries) {
    ExifBlock c;
    c.ifd0 = std::move(entries);
    return c.build();
  };
  // Value offset past the end, a sub-directory pointer past the end, a
  // count whose size wraps a 32-bit product, and a type-less pointer.
  EXPECT_FALSE(parse_exif_tiff(with({b.raw(exif_tag::kMake, 2, 40, 5000)})));
  EXPECT_FALSE(parse_exif_tiff(with({b.raw(exif_tag::kExifPointer, 4, 1, 0x7FFFFFF0)})));
  // Type 12 values take 8 bytes, and 0x20000001 * 8 is 0x100000008, which 32 bits cut down to 8: a
  // plausible length at offset 8 unless the product is taken in 64 bits.
  EXPECT_FALSE(parse_exif_tiff(with({b.raw(exif_tag::kMake, 12, 0x20000001, 8)})));
  EXPECT_FALSE(parse_exif_tiff(with({b.raw(exif_tag::kExifPointer, 5, 1, 8)})));
  // A block cut inside its first directory.
  Bytes cut = with({b.short_(exif_tag::kOrientation, 1), b.short_(1, 1)});
  cut.resize(20);
  EXPECT_FALSE(parse_exif_tiff(cut));
  EXPECT_FALSE(parse_exif_tiff(Bytes{'I', 'I', 43, 0, 8, 0, 0, 0}));
  EXPECT_FALSE(parse_exif_tiff(Bytes{}));
}

TEST(ExifParse, DirectoryChainLoopIsRejected) {
  ExifBlock b;
  b.ifd0 = {b.short_(exif_tag::kOrientation, 1)};
  Bytes block = b.build();
  // IFD0 at 8 holds one entry; its next-directory offset sits at 8 + 2 + 12.
  block[22] = 8;
  EXPECT_FALSE(parse_exif_tiff(block));
}

TEST(ExifParse, ManyEntriesNamingOneLargeValueStayBounded) {
  // 2,000 entries each naming the same 1 MiB of data would decode 2 GB.
  ExifBlock b;
  // Header, entry count, entries and next-directory offset make 24,014 bytes. The block is then
  // stretched to 24,014 + 1,048,576 bytes, so each value lies wholly inside it and a range check
  // alone would let all 2,000 through.
  const std::uint32_t value_at = 8 + 2 + 12 * 2000 + 4;
  for (int i = 0; i < 2000; ++i) b.ifd0.push_back(b.raw(700, 7, 1 << 20, value_at));
  Bytes block = b.build();
  block.resize(value_at + (1 << 20), 0);
  EXPECT_FALSE(parse_exif_tiff(block));
}

TEST(ExifContainers, FoundByTheFirstBytes) {
  const Bytes block = ordered_block(true);
  auto make_of = [](const std::optional<ExifData>& d) {
    const ExifField* f = d ? d->field(exif_tag::kMake, ExifDir::Tiff) : nullptr;
    return f ? exif_display(*f) : std::string("none");
  };
  EXPECT_EQ(make_of(exif_from_bytes(block)), "\"Canon\"");
  EXPECT_EQ(make_of(exif_from_bytes(jpeg_shell_with_exif(block))), "\"Canon\"");
  EXPECT_EQ(make_of(exif_from_bytes(jpeg_shell_with_exif({}))), "none");

  // An empty chunk of type abcd comes first, so the reader has to step over its 12 bytes to reach
  // eXIf. The CRC fields are zeros, so finding the chunk cannot depend on them.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0};
  const std::uint32_t n = std::uint32_t(block.size());
  ExifBlock::append(png, {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n),
                          'e', 'X', 'I', 'f'});
  ExifBlock::append(png, block);
  ExifBlock::append(png, {0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0});
  EXPECT_EQ(make_of(exif_from_bytes(png)), "\"Canon\"");

  // RIFF lengths are little-endian, unlike PNG's. The VP8X chunk has an odd length of 1 and so a
  // pad byte: a reader that steps 8 + 1 instead of 8 + 2 misses EXIF. The RIFF size stays 0 and
  // cannot serve as a bound.
  Bytes webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 1, 0, 0, 0, 0, 0,
                'E', 'X', 'I', 'F', std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), 0};
  ExifBlock::append(webp, block);
  EXPECT_EQ(make_of(exif_from_bytes(webp)), "\"Canon\"");

  EXPECT_EQ(make_of(exif_from_bytes(Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), "none");
  // A JPEG whose APP1 Exif block is damaged gives nothing.
  Bytes bad = block;
  // Byte 4 is the low byte of the IFD0 offset: 8 becomes 255, past the end of the 186-byte block.
  bad[4] = 0xFF;
  EXPECT_EQ(make_of(exif_from_bytes(jpeg_shell_with_exif(bad))), "none");
}

void be32_to(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}
Bytes box(const char* type, const Bytes& body) {
  Bytes b;
  be32_to(b, std::uint32_t(body.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A HEIF file whose item 2 is the Exif item, stored in mdat behind the
// 4-byte offset of its TIFF header.
Bytes heif_with_exif(const Bytes& block, const char* brand = "mif1") {
  // The major brand stays heic whatever the caller passes; brand is only added to the compatible
  // ones, so the isom case shows that heic alone is not enough.
  Bytes ftyp = {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'h', 'e', 'i', 'c'};
  ftyp.insert(ftyp.end(), brand, brand + 4);
  Bytes infe_hvc = {2, 0, 0, 0, 0, 1, 0, 0, 'h', 'v', 'c', '1', 0};
  Bytes infe_exif = {2, 0, 0, 0, 0, 2, 0, 0, 'E', 'x', 'i', 'f', 0};
  Bytes iinf = {0, 0, 0, 0, 0, 2};
  ExifBlock::append(iinf, box("infe", infe_hvc));
  ExifBlock::append(iinf, box("infe", infe_exif));
  const Bytes head = box("ftyp", ftyp);
  // iloc v0, offsets and lengths 4 bytes, no base offset, two items.
  auto iloc_for = [&](std::uint32_t exif_at) {
    Bytes iloc = {0, 0, 0, 0, 0x44, 0x00, 0, 2};
    iloc.insert(iloc.end(), {0, 1, 0, 0, 0, 1});
    be32_to(iloc, 0);
    be32_to(iloc, 0);
    iloc.insert(iloc.end(), {0, 2, 0, 0, 0, 1});
    be32_to(iloc, exif_at);
    be32_to(iloc, std::uint32_t(block.size() + 4 + 2));
    Bytes meta = {0, 0, 0, 0};
    ExifBlock::append(meta, box("iinf", iinf));
    ExifBlock::append(meta, box("iloc", iloc));
    return box("meta", meta);
  };
  // The last 8 bytes are the mdat box's size and type; iloc offsets count from the start of the
  // file.
  const std::uint32_t mdat_data_at = std::uint32_t(head.size() + iloc_for(0).size() + 8);
  Bytes file = head;
  ExifBlock::append(file, iloc_for(mdat_data_at));
  Bytes mdat = {0, 0, 0, 2, 0xAA, 0xBB};  // TIFF header 2 bytes into the item
  ExifBlock::append(mdat, block);
  ExifBlock::append(file, box("mdat", mdat));
  return file;
}

TEST(ExifContainers, HeifExifItem) {
  auto exif = exif_from_bytes(heif_with_exif(ordered_block(true)));
  ASSERT_TRUE(exif);
  EXPECT_EQ(exif_display(*exif->field(exif_tag::kModel, ExifDir::Tiff)), "\"Canon EOS R5\"");
  // Without mif1 or msf1 among the brands it is no HEIF file.
  EXPECT_FALSE(exif_from_bytes(heif_with_exif(ordered_block(true), "isom")));
}

class ExifFiles : public ::testing::Test {
 protected:
  ::qm::testing::TestFolder folder_;
  // folder_ must stay declared above dir_: members are initialised in declaration order, and dir_
  // asks folder_ for its path.
  fs::path dir_ = folder_.path();
  std::string write(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    // The stream is a temporary, so it is flushed and closed when this statement ends, before a
    // caller opens the path.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p.string();
  }
};

// A file that starts like an RW2 (not a TIFF header) with a preview at `at`.
Bytes rw2_like(std::size_t at, const Bytes& preview) {
  Bytes f = {'I', 'I', 'U', 0, 8, 0, 0, 0};
  f.resize(at, 0);
  ExifBlock::append(f, preview);
  f.resize(f.size() + 1000, 0);
  return f;
}

TEST_F(ExifFiles, RawFilesFallBackToTheirPreview) {
  const Bytes preview = jpeg_shell_with_exif(ordered_block(false), 1620, 1080);
  // 4096 puts the preview near the start and 5 << 20 puts it 5 MiB in, so a search that covers
  // only the start of the file fails the second round.
  for (std::size_t at : {std::size_t(4096), std::size_t(5) << 20}) {
    auto exif = read_exif(write("near.rw2", rw2_like(at, preview)));
    ASSERT_TRUE(exif) << at;
    EXPECT_EQ(exif_display(*exif->field(exif_tag::kModel, ExifDir::Tiff)), "\"Canon EOS R5\"");
  }
  // The same bytes under a name that is not RAW give nothing; a missing file too.
  EXPECT_FALSE(read_exif(write("near.bin", rw2_like(4096, preview))));
  EXPECT_FALSE(read_exif((dir_ / "missing.rw2").string()));
  // A preview below 160 pixels wide is no preview.
  EXPECT_FALSE(read_exif(write("small.rw2", rw2_like(4096, jpeg_shell_with_exif(ordered_block(true), 8, 8)))));
}

TEST_F(ExifFiles, PlainFilesByContainer) {
  auto exif = read_exif(write("a.jpg", jpeg_shell_with_exif(ordered_block(true))));
  ASSERT_TRUE(exif);
  EXPECT_EQ(exif_display(*exif->field(exif_tag::kExposureTime, ExifDir::Exif)), "1/200");
  Bytes bad = ordered_block(true);
  // 30 bytes hold the header, the entry count, the first entry and 8 bytes of the second, so IFD0
  // is cut inside an entry while the JPEG around it stays whole.
  bad.resize(30);
  EXPECT_FALSE(read_exif(write("b.jpg", jpeg_shell_with_exif(bad))));
  EXPECT_FALSE(read_exif(write("empty.jpg", {})));
}

// Answers "absent" for a field that is not there, so a miss fails with readable text instead of
// dereferencing null.
std::string text_of(const std::optional<ExifData>& d, std::uint16_t tag, ExifDir dir) {
  const ExifField* f = d ? d->field(tag, dir) : nullptr;
  return f ? exif_display(*f) : "absent";
}

TEST_F(ExifFiles, LargeTiffFilesAreNotReadWhole) {
  // A TIFF-structured RAW name with its directories up front and 6 GB of
  // (sparse) sensor data behind: read whole, it could not be held in memory.
  ExifBlock b;
  b.ifd0 = {b.ascii(exif_tag::kModel, "Big Sensor")};
  const std::string path = write("big.dng", b.build());
  // The block itself is 38 bytes, and the growth reads back as zeros. 6 << 30 is also above 4 GiB,
  // so a file size held in 32 bits would not survive.
  std::filesystem::resize_file(path, 6ull << 30);
  auto exif = read_exif(path);
  ASSERT_TRUE(exif);
  EXPECT_EQ(exif_display(*exif->field(exif_tag::kModel, ExifDir::Tiff)), "\"Big Sensor\"");
}

using testing::camera_file;

TEST(ExifCameraFiles, RealFiles) {
  const fs::path gps = camera_file("jpeg-sony-dsc-hx5v-gps.jpg");
  const fs::path cr2 = camera_file("canon-eos-1ds-mark-iii-truncated.cr2");
  const fs::path arw = camera_file("sony-slt-a55v-truncated.arw");
  QM_REQUIRE_CAMERA_FILES(gps, cr2, arw);

  auto j = read_exif(gps.string());
  ASSERT_TRUE(j);
  EXPECT_EQ(exif_display(*j->field(exif_tag::kMake, ExifDir::Tiff)), "\"SONY\"");
  EXPECT_EQ(exif_display(*j->field(exif_tag::kExposureTime, ExifDir::Exif)), "1/250");
  EXPECT_EQ(exif_display(*j->field(exif_tag::kDateTimeOriginal, ExifDir::Exif)), "2010-05-15 17:12:05");
  EXPECT_EQ(exif_first_rational(*j->field(exif_tag::kFNumber, ExifDir::Exif)), 3.5f);
  EXPECT_NE(j->field(2, ExifDir::Gps), nullptr);  // GPSLatitude

  auto c = read_exif(cr2.string());
  ASSERT_TRUE(c);
  EXPECT_EQ(exif_display(*c->field(exif_tag::kModel, ExifDir::Tiff)), "\"Canon EOS-1Ds Mark III\"");
  // This camera keeps its lens name in the maker note only.
  EXPECT_EQ(text_of(c, exif_tag::kLensModel, ExifDir::Exif), "absent");
  // exif_first_uint takes both type 3 and type 4, so the check holds whichever of them the camera
  // stored.
  EXPECT_EQ(exif_first_uint(*c->field(exif_tag::kPixelXDimension, ExifDir::Exif)), 5616u);

  auto a = read_exif(arw.string());
  ASSERT_TRUE(a);
  EXPECT_EQ(text_of(a, exif_tag::kExposureTime, ExifDir::Exif), "1/100");
  EXPECT_EQ(text_of(a, exif_tag::kLensModel, ExifDir::Exif), "\"DT 18-200mm F3.5-6.3\"");
  EXPECT_NE(a->field(2, ExifDir::Gps), nullptr);
}

}  // namespace
}  // namespace qm
