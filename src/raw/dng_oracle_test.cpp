// Generated DNG files checked against independent decoders: dcraw and
// LibRaw's dcraw_emu must read the same raw values we wrote and unpack, and
// dcraw's white balance and colour conversion must agree with ours on a
// flat field. Skipped when the tools are not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "raw/dng.h"
#include "testkit/camera_files.h"
#include "testkit/dng_writer.h"
#include "testkit/temp_folder.h"

namespace qm::raw {
namespace {

namespace fs = std::filesystem;
using testkit::DngSpec;
using testkit::test_pattern_dng;
using testkit::write_dng;

// The name goes into the shell command unquoted, so pass plain literal tool names only. `command
// -v` is built into the shell and exits with 0 when the tool can be found.
bool have_tool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A file that can't be opened gives empty Bytes instead of an error; parse_netpbm then turns that
// into nullopt, so callers test for failure in one place.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Netpbm {
  std::size_t width = 0, height = 0, channels = 0;
  std::vector<std::uint16_t> values;
};

// P5 / P6 with maxval 65535 (big-endian 16-bit samples).
std::optional<Netpbm> parse_netpbm(const Bytes& b) {
  // Only the first 64 bytes are parsed as text, so the binary samples are not copied into the
  // string. A comment line in the header would make the number extraction fail and give nullopt.
  std::string head(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 64));
  std::istringstream in(head);
  std::string magic;
  std::size_t w, h, maxval;
  if (!(in >> magic >> w >> h >> maxval) || maxval != 65535) return std::nullopt;
  // tellg stands just after maxval, and exactly one whitespace byte separates it from the samples.
  // For "P5\n64 40\n65535\n" it is 14, so the samples start at byte 15 and 64 * 40 * 2 = 5120
  // bytes must follow.
  const std::size_t start = static_cast<std::size_t>(in.tellg()) + 1;
  Netpbm p{w, h, magic == "P6" ? 3u : 1u, {}};
  const std::size_t n = w * h * p.channels;
  if (b.size() < start + 2 * n) return std::nullopt;
  p.values.resize(n);
  for (std::size_t i = 0; i < n; ++i) p.values[i] = static_cast<std::uint16_t>((b[start + 2 * i] << 8) | b[start + 2 * i + 1]);
  return p;
}

// The command has to write its picture to stdout, which is why the dcraw calls pass -c. The shell
// truncates `out` before the tool starts, so a failed run can't leave an earlier case's picture to
// be compared. A non-zero exit and unreadable output both give nullopt.
std::optional<Netpbm> run_to_netpbm(const std::string& command, const fs::path& out) {
  if (std::system((command + " > '" + out.string() + "' 2>/dev/null").c_str()) != 0) return std::nullopt;
  return parse_netpbm(read_file(out));
}

std::vector<std::pair<std::string, DngSpec>> raw_value_cases() {
  std::vector<std::pair<std::string, DngSpec>> cases;
  DngSpec s = test_pattern_dng(64, 40, 12);
  s.rows_per_strip = 16;
  cases.emplace_back("12-bit packed strips", s);
  s = test_pattern_dng(64, 40, 16);
  s.little_endian = false;
  cases.emplace_back("16-bit big-endian", s);
  // 70 x 40 is no multiple of the 32 x 16 tiles: it takes 3 x 3 of them, the last column holding 6
  // picture columns and the last row 8 picture rows, so padding at the edges is covered too.
  s = test_pattern_dng(70, 40, 14);
  s.compression = 7;
  s.tiled = true;
  s.tile_width = 32;
  s.tile_height = 16;
  s.ljpeg.restart_interval = 32;
  s.ljpeg.predictor = 1;
  cases.emplace_back("lossless JPEG tiles with restarts", s);
  // `s` is not reset here, so the tiling and predictor 1 carry over from the case above. With two
  // components a row of 32 samples is 16 JPEG columns, so an interval of 16 still restarts once
  // per tile row.
  s.ljpeg_two_components = true;
  s.ljpeg.restart_interval = 16;
  cases.emplace_back("lossless JPEG tiles of two components", s);
  // dcraw and LibRaw read a lossless JPEG DNG as tiles or as one strip, so
  // several lossless JPEG strips are checked by our own round trip only.
  for (int predictor = 2; predictor <= 7; ++predictor) {
    s = test_pattern_dng(64, 40, 14);
    s.compression = 7;
    s.ljpeg.predictor = predictor;
    cases.emplace_back("lossless JPEG strip, predictor " + std::to_string(predictor), s);
  }
  return cases;
}

// Three-sample LinearRaw files: dcraw reads them as RGB; LibRaw's raw dump
// takes only Bayer data, so LibRaw just has to develop them.
std::vector<std::pair<std::string, DngSpec>> linear_raw_cases() {
  std::vector<std::pair<std::string, DngSpec>> cases;
  DngSpec s = test_pattern_dng(64, 40, 16, 3);
  s.rows_per_strip = 16;
  cases.emplace_back("LinearRaw strips", s);
  // The strip case was stored as a copy, so changing `s` from here on leaves it alone.
  s.compression = 7;
  s.tiled = true;
  s.tile_width = 32;
  s.tile_height = 16;
  cases.emplace_back("LinearRaw lossless JPEG tiles", s);
  return cases;
}

// Comparing dcraw with spec.samples checks the writer, and comparing our decoder with dcraw checks
// the reader. A plain round trip would miss a mistake that both sides share.
TEST(DngOracle, DcrawReadsTheRawValuesWeWroteAndUnpack) {
  if (!have_tool("dcraw")) GTEST_SKIP() << "dcraw is not installed";
  const testing::TestFolder scratch;
  const fs::path& dir = scratch.path();
  auto cases = raw_value_cases();
  for (auto& c : linear_raw_cases()) cases.push_back(c);
  for (const auto& [name, spec] : cases) {
    const Bytes file = write_dng(spec);
    const fs::path path = dir / "oracle.dng";
    write_file(path, file);
    const auto pgm = run_to_netpbm("dcraw -D -4 -t 0 -c '" + path.string() + "'", dir / "oracle.pgm");
    ASSERT_TRUE(pgm) << name << ": dcraw could not read the file";
    ASSERT_EQ(pgm->width, spec.width) << name;
    ASSERT_EQ(pgm->height, spec.height) << name;
    EXPECT_EQ(pgm->values, spec.samples) << name;
    // The view is told the byte order and does not detect it, so it must follow the spec; one case
    // is big-endian. Offset 4 of a TIFF header holds the position of the first directory.
    TiffView view{ByteSpan(file), spec.little_endian};
    const auto sensor = read_dng_sensor(view, *read_ifd(view, *view.u32(4)));
    ASSERT_TRUE(sensor) << sensor.error();
    EXPECT_EQ(sensor->samples, pgm->values) << name;
  }
}

TEST(DngOracle, LibRawReadsTheRawValuesWeWrote) {
  if (!have_tool("unprocessed_raw") || !have_tool("dcraw_emu")) GTEST_SKIP() << "LibRaw's tools are not installed";
  const testing::TestFolder scratch;
  const fs::path& dir = scratch.path();
  for (const auto& [name, spec] : raw_value_cases()) {
    const fs::path path = dir / "oracle.dng";
    write_file(path, write_dng(spec));
    // unprocessed_raw names its output after the input, and every case uses the same input name.
    // Without this removal, a run that wrote nothing would be judged on the previous case's PGM.
    fs::remove(dir / "oracle.dng.pgm");
    ASSERT_EQ(std::system(("unprocessed_raw '" + path.string() + "' >/dev/null 2>&1").c_str()), 0) << name;
    ASSERT_EQ(std::system(("dcraw_emu -4 -T '" + path.string() + "' >/dev/null 2>&1").c_str()), 0) << name;
    const auto pgm = parse_netpbm(read_file(dir / "oracle.dng.pgm"));
    ASSERT_TRUE(pgm) << name << ": no 16-bit PGM from unprocessed_raw";
    ASSERT_EQ(pgm->width, spec.width) << name;
    EXPECT_EQ(pgm->values, spec.samples) << name;
  }
  for (const auto& [name, spec] : linear_raw_cases()) {
    const fs::path path = dir / "linear.dng";
    write_file(path, write_dng(spec));
    EXPECT_EQ(std::system(("dcraw_emu -4 -T '" + path.string() + "' >/dev/null 2>&1").c_str()), 0) << name;
    EXPECT_TRUE(fs::exists(dir / "linear.dng.tiff")) << name;
    // Removed so that the next case has to produce its own TIFF to pass the existence check.
    fs::remove(dir / "linear.dng.tiff");
  }
}

TEST(DngOracle, RealCameraFileRawValuesMatchDcraw) {
  const fs::path file = testing::camera_file("canon-eos-550d-magiclantern-uncompressed.dng");
  QM_REQUIRE_CAMERA_FILES(file);
  if (!have_tool("dcraw")) GTEST_SKIP() << "dcraw is not installed";
  const testing::TestFolder scratch;
  const fs::path& dir = scratch.path();
  // dcraw -D gives the active area (top 26, left 152) without any scaling.
  const auto pgm = run_to_netpbm("dcraw -D -4 -t 0 -c '" + file.string() + "'", dir / "real.pgm");
  ASSERT_TRUE(pgm);
  ASSERT_EQ(pgm->width, 1734u);
  ASSERT_EQ(pgm->height, 1156u);
  const Bytes bytes = read_file(file);
  // TIFF files start with "II" for little-endian and "MM" for big-endian, so the first byte
  // settles the order.
  TiffView view{ByteSpan(bytes), bytes[0] == 'I'};
  const auto sensor = read_dng_sensor(view, *read_ifd(view, *view.u32(4)));
  ASSERT_TRUE(sensor) << sensor.error();
  // read_dng_sensor returns the whole sensor with its borders, so dcraw's pixel (0, 0) is our row
  // 26, column 152, and rows step by sensor->width, not 1734. ASSERT stops at the first mismatch
  // instead of reporting up to two million.
  for (std::size_t y = 0; y < 1156; ++y)
    for (std::size_t x = 0; x < 1734; ++x)
      ASSERT_EQ(sensor->samples[(y + 26) * sensor->width + x + 152], pgm->values[y * 1734 + x]) << x << "," << y;
}

// A CFA picture whose red, green and blue sites each hold one value: every
// demosaicing method gives the same flat colour away from the borders.
DngSpec flat_field(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  DngSpec s;
  s.width = 32;
  s.height = 24;
  s.bits = 12;
  s.white = {4095};
  s.samples.resize(32 * 24);
  for (std::size_t y = 0; y < 24; ++y)
    for (std::size_t x = 0; x < 32; ++x) {
      // The 2 x 2 pattern is stored row by row: x = 3, y = 2 gives index 1, the top right site.
      // Code 0 is red, 1 green and anything else blue.
      const int c = s.cfa[(x & 1) + 2 * (y & 1)];
      s.samples[y * 32 + x] = c == 0 ? r : c == 1 ? g : b;
    }
  // Unequal neutral values make white balance matter. Dividing the 900, 1500, 1100 used below by
  // them gives about 1636, 1500 and 1528, well under the white level of 4095, so no channel clips.
  s.as_shot_neutral = {0.55, 1.0, 0.72};
  return s;
}

// Checks one pixel in the middle, away from the borders where demosaicing methods differ. A failed
// ASSERT leaves only this helper; the calling test goes on.
void compare_centre(const Netpbm& ppm, const DevelopedImage& ours, double tolerance, const std::string& what) {
  ASSERT_EQ(ppm.width, ours.width);
  ASSERT_EQ(ppm.channels, 3u);
  const std::size_t x = ours.width / 2, y = ours.height / 2;
  for (int c = 0; c < 3; ++c) {
    const double theirs = ppm.values[3 * (y * ppm.width + x) + c];
    const double mine = ours.pixels[3 * (y * ours.width + x) + c] * 65535.0;
    // The tolerance is relative with a floor of 2 steps of 65535, so rounding can't fail dark
    // values: at 0.004, a value of 20000 may differ by 80.
    EXPECT_NEAR(mine, theirs, std::max(2.0, theirs * tolerance)) << what << " channel " << c;
  }
}

TEST(DngOracle, WhiteBalanceAndCameraColourAgreeWithDcraw) {
  if (!have_tool("dcraw")) GTEST_SKIP() << "dcraw is not installed";
  const testing::TestFolder scratch;
  const fs::path& dir = scratch.path();
  const fs::path path = dir / "flat.dng";
  struct Case { const char* name; bool matrix; const char* output; double tolerance; };
  // dcraw's -o 0 keeps camera colour, matching our result for a file without a colour matrix,
  // while -o 1 converts to sRGB. In both, -w applies the file's own white balance and -4 gives
  // linear 16-bit values, which is what the float pixels are compared with.
  for (const Case c : {Case{"camera colour", false, "0", 0.001}, Case{"sRGB", true, "1", 0.004}}) {
    DngSpec s = flat_field(900, 1500, 1100);
    if (c.matrix) s.color_matrix1 = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
    const Bytes file = write_dng(s);
    write_file(path, file);
    const auto ppm = run_to_netpbm(std::string("dcraw -w -o ") + c.output + " -4 -q 0 -t 0 -c '" + path.string() + "'",
                                   dir / "flat.ppm");
    ASSERT_TRUE(ppm) << c.name;
    TiffView view{ByteSpan(file), true};
    const auto ours = decode_dng(view, *read_ifd(view, *view.u32(4)));
    ASSERT_TRUE(ours) << ours.error();
    compare_centre(*ppm, *ours, c.tolerance, c.name);
  }
}

}  // namespace
}  // namespace qm::raw
