/*
 * Exports small made-up pictures into temporary folders and checks what comes out, from the choice
 * of EXIF fields to the finished files. The helpers build a canvas-like JPEG, raw pixel patterns
 * and a source photo with known camera details; write_export_file combines them, and the results
 * are read back through read_exif. Where they are installed, outside tools then decode the pixels
 * and validate the metadata, and those checks are passed over otherwise. The later tests cover
 * refused input, file naming and real camera files as sources.
 */
#include "meta/export.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>
#include <string>

#include "meta/icc_profile.h"
#include "meta/jpeg_rewrite.h"
#include "meta/tiff_writer.h"
#include "testkit/camera_files.h"
#include "testkit/image_files.h"
#include "testkit/temp_folder.h"
#include "testkit/tools.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

using Folder = testing::TestFolder;

// A file that cannot be opened gives empty bytes and no error, so callers notice it only through a
// comparison with non-empty data.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void put_file(const fs::path& path, const Bytes& bytes) {
  // The unnamed stream is closed at the end of this statement, so the whole file can be read by
  // the next one.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
using testing::have_tool;
const auto run = testing::run_command;

// A baseline JFIF file as a canvas encoder would make it.
Bytes encode_jpeg(std::uint32_t width, std::uint32_t height) {
  Bytes rgb(std::size_t{width} * height * 3);
  // x counts bytes, not pixels, so the three samples of a pixel differ by 5 each; the sum wraps at
  // 256.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width * 3; ++x) rgb[std::size_t{y} * width * 3 + x] = static_cast<unsigned char>(x * 5 + y * 3);
  return testing::make_jpeg(width, height, rgb, 3, {}, 90);
}

// The validator's warnings and errors that the exported field set does not explain. The fixed
// field set leaves out FlashpixVersion, ComponentsConfiguration and YCbCrPositioning, writes the
// pixel size into TIFF files too, and copies the source's GPS fields as they are.
std::string unexplained_findings(const std::string& validate, const std::string& source_validate = "") {
  // Each entry is looked for anywhere in a line. "GPS tag 0x" has no number after it and so covers
  // every GPS tag.
  static const char* const explained[] = {
      "ExifIFD tag 0x9101 ComponentsConfiguration", "ExifIFD tag 0xa000 FlashpixVersion",
      "IFD0 tag 0x0213 YCbCrPositioning",           "GPS tag 0x",
      "ExifIFD tag 0xa002 ExifImageWidth is not allowed in TIFF",
      "ExifIFD tag 0xa003 ExifImageHeight is not allowed in TIFF"};
  std::string out;
  std::istringstream lines(validate);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 matches at the start of the line only, so a line that merely mentions
    // an error further on is not counted.
    if (line.rfind("Warning", 0) != 0 && line.rfind("Error", 0) != 0) continue;
    // What the source itself is faulted for travels with its copied values.
    bool known = source_validate.find(line) != std::string::npos;
    // With the default empty source_validate the search above finds nothing, and this list alone
    // decides.
    for (const char* e : explained) known = known || line.find(e) != std::string::npos;
    if (!known) out += line + "\n";
  }
  return out;
}

// tiffinfo's complaints, without libtiff's note on text values padded with zero bytes,
// which real cameras write and the export copies unchanged.
std::string tiffinfo_errors(const fs::path& file) {
  // The order of the redirections matters: standard error goes to the pipe first, then standard
  // output is thrown away. The other way round both would be lost.
  std::istringstream lines(run("tiffinfo '" + file.string() + "' 2>&1 >/dev/null"));
  std::string out;
  for (std::string line; std::getline(lines, line);)
    if (line.find("contains null byte in value") == std::string::npos) out += line + "\n";
  return out;
}

ExifField rational(std::uint16_t tag, ExifDir dir, std::vector<URational> values) {
  ExifField f{tag, dir, 0, {}};
  f.value.type = ExifType::Rational;
  f.value.rationals = std::move(values);
  return f;
}

// The camera details of a source photo, with location.
std::vector<ExifField> camera_fields() {
  // Tags 274, 282 and 40962 hold values the export has to replace (6, 72 and 6000), and 37382 and
  // 37500 are ones it has to leave out. The other fields are expected to be copied, the two GPS
  // fields only at level "all".
  return {exif_ascii(271, ExifDir::Tiff, "Maker"),
          exif_ascii(272, ExifDir::Tiff, "Model X"),
          exif_short(274, ExifDir::Tiff, {6}),
          exif_rational(282, ExifDir::Tiff, 72, 1),
          rational(33434, ExifDir::Exif, {{1, 250}}),
          rational(33437, ExifDir::Exif, {{28, 10}}),
          exif_short(34855, ExifDir::Exif, {400}),
          exif_undefined(36864, ExifDir::Exif, Bytes{'0', '2', '3', '0'}),
          exif_ascii(36867, ExifDir::Exif, "2023:07:14 18:05:09"),
          rational(37382, ExifDir::Exif, {{5, 1}}),
          exif_undefined(37500, ExifDir::Exif, Bytes{1, 2, 3, 4, 5, 6}),
          exif_long(40962, ExifDir::Exif, {6000}),
          exif_ascii(42036, ExifDir::Exif, "Lens 50mm"),
          exif_ascii(1, ExifDir::Gps, "N"),
          rational(2, ExifDir::Gps, {{52, 1}, {30, 1}, {0, 1}})};
}

// A JPEG source photo carrying camera_fields().
fs::path make_source(const Folder& folder) {
  const fs::path path = folder / "source.jpg";
  // The source's EXIF is written by the program's own JPEG rewrite, here without a profile, so a
  // fault in that function also shows up in the tests that use this photo.
  auto jpeg = rewrite_jpeg_metadata(encode_jpeg(16, 16), camera_fields(), {});
  EXPECT_TRUE(jpeg);
  put_file(path, *jpeg);
  return path;
}

// Values are dropped but order is kept, so a comparison of keys also checks the order of the
// fields.
std::vector<std::pair<std::uint16_t, ExifDir>> keys(const std::vector<ExifField>& fields) {
  std::vector<std::pair<std::uint16_t, ExifDir>> out;
  for (const ExifField& f : fields) out.emplace_back(f.tag, f.dir);
  return out;
}

using Keys = std::vector<std::pair<std::uint16_t, ExifDir>>;
// The fields that end the list at every level, in the order the export adds them, which is not tag
// order: 305 comes before 282. SelectionByLevel reads values by position and depends on this
// order.
const Keys kAppended = {{274, ExifDir::Tiff},   {305, ExifDir::Tiff},   {282, ExifDir::Tiff},
                        {283, ExifDir::Tiff},   {296, ExifDir::Tiff},   {40961, ExifDir::Exif},
                        {40962, ExifDir::Exif}, {40963, ExifDir::Exif}};

// The first list is taken by value, so the caller's copy stays as it was and can be used for
// several cases.
Keys concat(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The source data is laid with traps: a thumbnail's field in front of the real one, a field
// without a usable type, an interoperability field and a repeated tag. The expected lists hold
// none of them.
TEST(ExportFields, SelectionByLevel) {
  ExifData data;
  data.fields = camera_fields();
  ExifField thumb_make = exif_ascii(271, ExifDir::Tiff, "Thumb maker");
  // The thumbnail's tag 271 is put at the very front below, so code that takes the first match
  // without looking at image_index would pick "Thumb maker".
  thumb_make.image_index = 1;
  ExifField unknown{37384, ExifDir::Exif, 0, {}};  // LightSource of an undecodable type
  ExifField interop = exif_ascii(1, ExifDir::Interop, "R98");
  data.fields.insert(data.fields.begin(), thumb_make);
  data.fields.push_back(unknown);
  data.fields.push_back(interop);
  data.fields.push_back(exif_ascii(272, ExifDir::Tiff, "Second model"));  // first one wins

  // Source tags 274, 282 and 40962 are missing here because the appended fields supply them;
  // copying them as well would give duplicates.
  const Keys copied = {{271, ExifDir::Tiff},   {272, ExifDir::Tiff},   {33434, ExifDir::Exif},
                       {33437, ExifDir::Exif}, {34855, ExifDir::Exif}, {36864, ExifDir::Exif},
                       {36867, ExifDir::Exif}, {42036, ExifDir::Exif}};
  const Keys gps = {{1, ExifDir::Gps}, {2, ExifDir::Gps}};
  const Keys version = {{36864, ExifDir::Exif}};
  // Level names are case-sensitive: "ALL" is not "all" and is expected to give the same fields as
  // "nolocation", so a misspelt level of this kind keeps the location out. "none" and a null
  // source both leave only the version and the appended fields.
  struct Case {
    const ExifData* exif;
    const char* meta;
    Keys expected;
  } cases[] = {
      {&data, "all", concat(concat(copied, gps), kAppended)},
      {&data, "nolocation", concat(copied, kAppended)},
      {&data, "ALL", concat(copied, kAppended)},
      {&data, "none", concat(version, kAppended)},
      {nullptr, "all", concat(version, kAppended)},
  };
  for (const Case& c : cases) EXPECT_EQ(keys(export_exif_fields(c.exif, c.meta, 640, 480)), c.expected) << c.meta;

  // Positions follow the copied list: 0 is tag 271, 1 is tag 272 and 5 is tag 36864.
  const auto fields = export_exif_fields(&data, "all", 640, 480);
  EXPECT_EQ(fields[0].value.ascii, std::vector<std::string>{"Maker"}) << "thumbnail's field is never taken";
  EXPECT_EQ(fields[1].value.ascii, std::vector<std::string>{"Model X"});
  EXPECT_EQ(fields[5].value.bytes, (Bytes{'0', '2', '3', '0'})) << "the source's ExifVersion keeps its place";
  // Without copied fields the version is at 0 and the appended fields follow, so 1 is tag 274, 3
  // is 282, 5 is 296, 7 is 40962 and 8 is 40963.
  const auto none = export_exif_fields(nullptr, "none", 640, 480);
  // With no source the version is the exporter's own "0232", where the source above gave "0230".
  EXPECT_EQ(none[0].value.bytes, (Bytes{'0', '2', '3', '2'}));
  EXPECT_EQ(none[0].value.type, ExifType::Undefined);
  EXPECT_EQ(none[1].value.uints, std::vector<std::uint32_t>{1});
  // The program's version is part of this text, so the expectation changes with each release, as
  // does the one in JpegCarriesSelectedMetadataAndProfile.
  EXPECT_EQ(none[2].value.ascii, std::vector<std::string>{"Quillmere 0.12.5"});
  EXPECT_EQ(none[3].value.rationals[0].num, 300u);
  EXPECT_EQ(none[5].value.uints, std::vector<std::uint32_t>{2});
  EXPECT_EQ(none[7].value.uints, std::vector<std::uint32_t>{640});
  EXPECT_EQ(none[7].value.type, ExifType::Long);
  EXPECT_EQ(none[8].value.uints, std::vector<std::uint32_t>{480});
}

// The size comes before the level here, but ExportJob takes the level first; the defaults ask for
// all details with no source photo.
ExportJob request(const fs::path& path, std::string format, std::string kind, std::uint32_t w, std::uint32_t h,
                      std::string meta = "all", std::string source = "") {
  return ExportJob{path.string(), std::move(format), std::move(kind), std::move(meta), w, h, std::move(source)};
}

// Alpha gets pattern values like the other samples, so most pixels are not opaque and a test can
// tell dropped alpha from blended alpha.
Bytes rgba_pattern(std::uint32_t w, std::uint32_t h) {
  Bytes out(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 29 + i / 97);
  return out;
}

// Three -s options print bare values without tag names, and a tag that is absent prints nothing,
// so an empty result means the tag is not there. Error output is merged in, so a warning also
// breaks an exact comparison.
std::string exiftool(const fs::path& path, const std::string& args) {
  return run("exiftool -s -s -s " + args + " '" + path.string() + "' 2>&1");
}

// The same path is asked for twice, in a folder that does not exist yet: the first export creates
// "out", and the second gets the name a-2.jpg and leaves the first file alone.
TEST(ExportFile, JpegCarriesSelectedMetadataAndProfile) {
  Folder folder;
  const fs::path source = make_source(folder);
  const Bytes canvas = encode_jpeg(40, 30);
  auto all = write_export_file(request(folder / "out/a.jpg", "jpeg", "encoded", 40, 30, "all", source), canvas);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(*all, folder / "out/a.jpg");
  auto noloc =
      write_export_file(request(folder / "out/a.jpg", "jpeg", "encoded", 40, 30, "nolocation", source), canvas);
  ASSERT_TRUE(noloc) << noloc.error();
  EXPECT_EQ(*noloc, folder / "out/a-2.jpg");

  // Read back through the program's own EXIF reader.
  auto exif = read_exif(all->string());
  ASSERT_TRUE(exif);
  EXPECT_EQ(exif_display(*exif->field(271, ExifDir::Tiff)), "\"Maker\"");
  // The source says 6; the export writes 1 in its place.
  EXPECT_EQ(exif_first_uint(*exif->field(274, ExifDir::Tiff)), 1u);
  EXPECT_EQ(exif_display(*exif->field(305, ExifDir::Tiff)), "\"Quillmere 0.12.5\"");
  // These are the bytes of "0230", the source's own version.
  EXPECT_EQ(exif_display(*exif->field(36864, ExifDir::Exif)), "0x30323330");
  // The width comes from the request (40), not from the source's field, which says 6000.
  EXPECT_EQ(exif_first_uint(*exif->field(40962, ExifDir::Exif)), 40u);
  EXPECT_NE(exif->field(2, ExifDir::Gps), nullptr);
  EXPECT_EQ(exif->field(37382, ExifDir::Exif), nullptr);
  EXPECT_EQ(exif->field(37500, ExifDir::Exif), nullptr);
  auto without_gps = read_exif(noloc->string());
  ASSERT_TRUE(without_gps);
  EXPECT_EQ(without_gps->field(2, ExifDir::Gps), nullptr);
  EXPECT_NE(without_gps->field(272, ExifDir::Tiff), nullptr);

  if (have_tool("jpeginfo")) {
    const std::string out = run("jpeginfo -c '" + all->string() + "' 2>&1");
    EXPECT_NE(out.find(" OK"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  }
  if (have_tool("convert")) {
    // The compressed picture is untouched, so it decodes to the same pixels as the canvas's file.
    put_file(folder / "canvas.jpg", canvas);
    // Both decodes go through one scratch file, so the bytes are read and returned before the next
    // call writes to it.
    const auto decoded = [&](const fs::path& file) {
      run("convert '" + file.string() + "' 'rgb:" + (folder / "decoded.rgb").string() + "' 2>&1");
      return read_file(folder / "decoded.rgb");
    };
    const Bytes expected = decoded(folder / "canvas.jpg");
    // 3,600 bytes. Without this check two failed decodes would both give empty bytes and count as
    // equal.
    EXPECT_EQ(expected.size(), 40u * 30 * 3);
    EXPECT_EQ(decoded(*all), expected);
  }
  if (have_tool("exiftool")) {
    for (const fs::path& file : {*all, *noloc}) {
      const std::string validate = run("exiftool -validate -warning -error -a '" + file.string() + "' 2>&1");
      // This shows that the validator really ran; output without any report would have no findings
      // either and would pass the next check.
      EXPECT_NE(validate.find("Validate"), std::string::npos) << validate;
      EXPECT_EQ(unexplained_findings(validate), "") << validate;
    }
    EXPECT_EQ(exiftool(*all, "-ProfileDescription"), "sRGB IEC61966-2.1\n");
    EXPECT_EQ(exiftool(*all, "-Model"), "Model X\n");
    EXPECT_EQ(exiftool(*noloc, "-GPSLatitudeRef"), "");
  }
}

// Writes the same two pixel bodies as PNG and TIFF, at 8 and 16 bits. A row of 37 pixels is 111
// bytes at 8 bits, not a multiple of 4, so row padding in the output would shift the decoded
// pixels.
TEST(ExportFile, PngAndTiffPixelsAndMetadata) {
  Folder folder;
  const fs::path source = make_source(folder);
  const std::uint32_t w = 37, h = 23;
  const Bytes rgba = rgba_pattern(w, h);
  // Six bytes a pixel: three samples of 16 bits, without alpha.
  Bytes rgb16(std::size_t{w} * h * 6);
  for (std::size_t i = 0; i < rgb16.size(); ++i) rgb16[i] = static_cast<std::uint8_t>(i * 13 + i / 7);

  auto png8 = write_export_file(request(folder / "p8.png", "png", "rgba8", w, h, "all", source), rgba);
  auto png16 = write_export_file(request(folder / "p16.png", "png", "rgb16", w, h, "all", source), rgb16);
  auto tif8 = write_export_file(request(folder / "t8.tif", "tiff", "rgba8", w, h, "all", source), rgba);
  auto tif16 = write_export_file(request(folder / "t16.tif", "tiff", "rgb16", w, h, "nolocation", source), rgb16);
  // The results are checked through pointers before anything below dereferences them.
  for (auto* r : {&png8, &png16, &tif8, &tif16}) ASSERT_TRUE(*r) << r->error();

  EXPECT_FALSE(read_exif(png8->string())) << "PNG exports carry no camera details";
  auto tiff_exif = read_exif(tif8->string());
  ASSERT_TRUE(tiff_exif);
  EXPECT_EQ(exif_display(*tiff_exif->field(272, ExifDir::Tiff)), "\"Model X\"");
  EXPECT_NE(tiff_exif->field(1, ExifDir::Gps), nullptr);
  auto tiff16_exif = read_exif(tif16->string());
  ASSERT_TRUE(tiff16_exif);
  // The 16-bit TIFF was asked for with "nolocation", the 8-bit one with "all", so the pair shows
  // both outcomes.
  EXPECT_EQ(tiff16_exif->field(1, ExifDir::Gps), nullptr);

  if (!have_tool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // The expected 8-bit picture is the RGBA body with every fourth byte left out and the colours
  // unchanged: 3,404 bytes become 2,553. Blending with alpha would fail the comparison.
  Bytes rgb8;
  for (std::size_t i = 0; i < rgba.size(); ++i)
    if (i % 4 != 3) rgb8.push_back(rgba[i]);
  // Only the first row spells out its tuple type; the braces after it take the same type.
  for (const auto& [path, expected, depth] :
       {std::tuple{*png8, rgb8, 8}, {*png16, rgb16, 16}, {*tif8, rgb8, 8}, {*tif16, rgb16, 16}}) {
    const fs::path raw = folder / "decoded.rgb";
    // Samples are asked for low byte first, which is the byte order of the rgb16 body handed to
    // the exporter. PNG stores them high byte first, so this also checks the swap.
    run("convert '" + path.string() + "' -depth " + std::to_string(depth) + " -endian LSB 'rgb:" + raw.string() +
        "' 2>&1");
    EXPECT_EQ(read_file(raw), expected) << path;
    // Removing the file makes a failed decode in the next pass read as empty instead of matching
    // what an earlier pass left.
    fs::remove(raw);
  }
  if (have_tool("pngcheck")) {
    const std::string out = run("pngcheck -v '" + png16->string() + "' 2>&1");
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    EXPECT_EQ(out.find("eXIf"), std::string::npos) << out;
  }
  if (have_tool("tiffinfo")) {
    // Unlike the real camera sources, this made-up one gives tiffinfo no cause for complaint, so
    // no message is filtered out.
    EXPECT_EQ(run("tiffinfo '" + tif16->string() + "' 2>&1 >/dev/null"), "");
  }
  if (have_tool("exiftool")) {
    for (const fs::path& file : {*tif8, *tif16, *png8, *png16}) {
      const std::string validate = run("exiftool -validate -warning -error -a '" + file.string() + "' 2>&1");
      EXPECT_NE(validate.find("Validate"), std::string::npos) << validate;
      EXPECT_EQ(unexplained_findings(validate), "") << validate;
    }
    EXPECT_EQ(exiftool(*tif8, "-ProfileDescription"), "sRGB IEC61966-2.1\n");
    EXPECT_EQ(exiftool(*png8, "-ProfileDescription"), "sRGB IEC61966-2.1\n");
  }
}

// Already encoded PNG and WebP bodies are written byte for byte. These hold little more than a
// signature, and the size in the request is 0 × 0, so neither the picture data nor the size is
// checked on this path.
TEST(ExportFile, EncodedPngAndWebpPassThrough) {
  Folder folder;
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  const Bytes webp = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 1, 2};
  for (const auto& [format, body] : {std::pair{"png", png}, {"webp", webp}}) {
    auto written = write_export_file(request(folder / (std::string("x.") + format), format, "encoded", 0, 0), body);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_file(*written), body);
  }
}

// WebP is encoded here from the rendered pixels and carries the picture alone, whatever level
// of camera details was asked for: even "all" with a source that has a location.
TEST(ExportFile, WebpFromPixelsCarriesNoMetadata) {
  Folder folder;
  const fs::path source = make_source(folder);
  ExportJob req = request(folder / "w.webp", "webp", "rgba8", 24, 16, "all", source.string());
  req.quality = 70;
  // In lossy WebP, transparency needs a VP8X header and a chunk of its own. Opaque pixels rule
  // that out, so the single-chunk check below is about metadata alone.
  Bytes opaque = rgba_pattern(24, 16);
  for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  auto written = write_export_file(req, std::move(opaque));
  ASSERT_TRUE(written) << written.error();
  const Bytes file = read_file(*written);
  // The container header takes 12 bytes and the chunk header 8; the reads below need all 20.
  ASSERT_GE(file.size(), 20u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "WEBP");
  // One chunk, the lossy picture, fills the file: no VP8X header, so no EXIF, XMP or ICCP.
  EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8 ");
  // The chunk size is stored low byte first. The top byte is widened before its shift, because a
  // value of 128 or more shifted by 24 does not fit in an int.
  const std::size_t picture = file[16] | file[17] << 8 | file[18] << 16 | std::size_t{file[19]} << 24;
  // A chunk of odd length is followed by one padding byte: a picture of 101 bytes would make a
  // file of 20 + 101 + 1 = 122.
  EXPECT_EQ(20 + picture + (picture & 1), file.size());
  EXPECT_FALSE(read_exif(written->string()));
}

// Each case must fail with its exact message. Format names are case-sensitive, and a body that is
// too long is refused like one that is too short. The 0xFFFFFFFF square is a test of overflow: in
// 32-bit arithmetic width × height × 6 wraps to 6, exactly the body's length, so a wrapping size
// check would let it through. The zero-sized cases have empty bodies that match their size, so
// only a check of the sides themselves can refuse them.
TEST(ExportFile, RefusalsLeaveNoFile) {
  Folder folder;
  const fs::path out = folder / "r.out";
  struct Case {
    ExportJob request;
    Bytes body;
    const char* message;
  } cases[] = {
      {request(out, "JPEG", "encoded", 1, 1), encode_jpeg(8, 8), "cannot export JPEG from encoded"},
      {request(out, "tiff", "encoded", 1, 1), Bytes(3), "cannot export tiff from encoded"},
      {request(out, "webp", "rgb16", 1, 1), Bytes(6), "cannot export webp from rgb16"},
      // A web view that cannot encode WebP answers a PNG; it is never written under a WebP name.
      {request(out, "webp", "encoded", 1, 1), Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "not a WebP"},
      {request(out, "png", "encoded", 1, 1), Bytes{'R', 'I', 'F', 'F'}, "not a PNG"},
      {request(out, "webp", "rgba8", 2, 2), Bytes(15), "pixel size mismatch"},
      {request(out, "webp", "rgba8", 0, 2), Bytes(), "bad width"},
      {request(out, "webp", "rgba8", 16384, 1), Bytes(16384 * 4),
       "This picture is too large for WebP, which allows at most 16,383 pixels a side."},
      {request(out, "jpeg", "rgb16", 1, 1), Bytes(6), "cannot export jpeg from rgb16"},
      {request(out, "png", "rgba8", 2, 2), Bytes(15), "pixel size mismatch"},
      {request(out, "tiff", "rgba8", 2, 2), Bytes(17), "pixel size mismatch"},
      {request(out, "tiff", "rgb16", 2, 2), Bytes(16), "pixel size mismatch"},
      {request(out, "png", "rgb16", 0xFFFFFFFF, 0xFFFFFFFF), Bytes(6), "pixel size mismatch"},
      {request(out, "tiff", "rgba8", 0, 5), Bytes(), "bad width"},
      {request(out, "png", "rgb16", 5, 0), Bytes(), "bad height"},
      {request(out, "jpeg", "encoded", 1, 1), Bytes{0xFF}, "not a JPEG"},
      {request(out, "jpeg", "encoded", 1, 1), Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 9, 'J'}, "truncated JPEG"},
  };
  for (const Case& c : cases) {
    auto written = write_export_file(c.request, c.body);
    ASSERT_FALSE(written) << c.message;
    EXPECT_EQ(written.error(), c.message);
  }
  // The folder is looked at once after all the cases, so leftovers under a numbered or temporary
  // name would show too.
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
  // A 2 × 2 RGBA body of 16 bytes is accepted.
  EXPECT_TRUE(write_export_file(request(out, "png", "rgba8", 2, 2), Bytes(16)));
}

// A source photo that does not exist does not stop the export: the file gets the fields of an
// export without a source. The name search steps over anything that holds a name, here a file and
// then a folder, and arrives at taken-3.tif.
TEST(ExportFile, MissingSourceAndNumberedNames) {
  Folder folder;
  put_file(folder / "taken.tif", Bytes{1});
  fs::create_directory(folder / "taken-2.tif");
  auto written = write_export_file(
      request(folder / "taken.tif", "tiff", "rgba8", 1, 1, "all", (folder / "gone.jpg").string()), Bytes(4, 9));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, folder / "taken-3.tif");
  // The file that already had the requested name keeps its content.
  EXPECT_EQ(read_file(folder / "taken.tif"), Bytes{1});
  auto exif = read_exif(written->string());
  ASSERT_TRUE(exif);
  EXPECT_EQ(exif->field(271, ExifDir::Tiff), nullptr);
  // The bytes of "0232", the version used when there is no source to copy one from.
  EXPECT_EQ(exif_display(*exif->field(36864, ExifDir::Exif)), "0x30323332");
  // A file in the way of the folder: the system's text, nothing written.
  put_file(folder / "blocker", Bytes{1});
  // The body is no PNG either, but the system's error is expected, so the folder problem is
  // reported before the content is looked at.
  auto blocked = write_export_file(request(folder / "blocker/x.png", "png", "encoded", 1, 1), Bytes{1});
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("(os error"), std::string::npos) << blocked.error();
}

// Real camera files as sources: the copied fields keep their types and values well enough for
// the validator and for the source's own reading of Make, Model and the exposure.
TEST(ExportFile, RealCameraSources) {
  const fs::path fixtures = testing::camera_folder();
  QM_REQUIRE_CAMERA_FILES(fixtures);
  if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  Folder folder;
  const Bytes canvas = encode_jpeg(24, 16);
  const Bytes rgba = rgba_pattern(24, 16);
  for (const char* name : {"jpeg-sony-dsc-hx5v-gps.jpg", "jpeg-leica-t-typ701-orientation8.jpg",
                           "jpeg-samsung-sm-j327t1-orientation6.jpg", "sony-slt-a55v-truncated.arw",
                           "canon-eos-1ds-mark-iii-truncated.cr2", "tiff16-dcraw-canon-eos-d30.tif"}) {
    const fs::path source = fixtures / name;
    // A fixture that is not there is passed over, so a partial set of camera files still passes.
    if (!fs::exists(source)) continue;
    auto jpeg = write_export_file(request(folder / "real.jpg", "jpeg", "encoded", 24, 16, "all", source), canvas);
    auto tiff = write_export_file(request(folder / "real.tif", "tiff", "rgba8", 24, 16, "all", source), rgba);
    ASSERT_TRUE(jpeg) << name << ": " << jpeg.error();
    ASSERT_TRUE(tiff) << name << ": " << tiff.error();
    // The expected values are read from the source itself, so no camera's details are written down
    // here. A tag the source lacks prints nothing on either side.
    const std::string make = exiftool(source, "-Make -Model -ExposureTime -GPSLatitude");
    // Findings that the validator already has about the source are later excused in the exports,
    // which carry its copied values.
    const std::string source_validate = run("exiftool -validate -warning -error -a '" + source.string() + "' 2>&1");
    for (const fs::path& file : {*jpeg, *tiff}) {
      const std::string validate = run("exiftool -validate -warning -error -a '" + file.string() + "' 2>&1");
      EXPECT_EQ(unexplained_findings(validate, source_validate), "") << name << " -> " << file << "\n" << validate;
      EXPECT_EQ(exiftool(file, "-Make -Model -ExposureTime -GPSLatitude"), make) << name;
      // The exported value is 1 whatever the source had; -n prints the number instead of its
      // description.
      EXPECT_EQ(exiftool(file, "-Orientation -n"), "1\n") << name;
    }
    if (have_tool("tiffinfo")) {
      EXPECT_EQ(tiffinfo_errors(*tiff), "") << name;
    }
    // Removing both files lets the next camera use the same names instead of numbered ones.
    fs::remove(*jpeg);
    fs::remove(*tiff);
  }
}

}  // namespace
}  // namespace qm
