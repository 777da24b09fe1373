/*
 * Checks the generated profile at two levels. The first tests read header, tag table, XYZ values
 * and curve entries straight from the bytes at fixed offsets, and a digest then pins the whole
 * content. The last tests write the profile to a file and hand it to outside programs, and are
 * skipped where those are not installed.
 */
#include "meta/icc_profile.h"
#include "testkit/temp_folder.h"
#include "testkit/tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace qm {
namespace {

// Reads four bytes, high byte first, without a bounds check, so the caller must know that at + 3
// is inside the profile.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t be16(const Bytes& b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
std::string text(const Bytes& b, std::size_t at, std::size_t n) { return std::string(b.begin() + at, b.begin() + at + n); }

using testing::have_tool;
const auto run = testing::run_command;

// The tests that call this share one file name, and each removes the file once its tool has run
// and before its checks, so a failed check leaves nothing behind.
std::filesystem::path write_profile() {
  const auto path = testing::shared_test_folder() / "srgb.icc";
  const Bytes profile = srgb_icc_profile();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(profile.data()), profile.size());
  return path;
}

TEST(IccProfile, HeaderAndSize) {
  const Bytes p = srgb_icc_profile();
  // This has to stop the test on failure, because the reads below index into the header; 2524 is
  // 0x9DC, the size field checked next.
  ASSERT_EQ(p.size(), 2524u);
  EXPECT_EQ(be32(p, 0), 0x000009DCu);
  EXPECT_EQ(be32(p, 8), 0x02100000u);
  EXPECT_EQ(text(p, 12, 4), "mntr");
  EXPECT_EQ(text(p, 16, 4), "RGB ");
  EXPECT_EQ(text(p, 20, 4), "XYZ ");
  const std::uint32_t date[] = {2026, 1, 1, 0, 0, 0};
  // Six 16-bit numbers, in bytes 24 to 35.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(be16(p, 24 + 2 * i), date[i]) << i;
  EXPECT_EQ(text(p, 36, 4), "acsp");
  EXPECT_EQ(be32(p, 68), 0x0000F6D6u);
  EXPECT_EQ(be32(p, 72), 0x00010000u);
  EXPECT_EQ(be32(p, 76), 0x0000D32Du);
  // Header fields that stay zero. The gap from 68 to 79 holds the white point checked above.
  for (std::size_t at : {4, 40, 44, 48, 52, 56, 60, 64, 80}) EXPECT_EQ(be32(p, at), 0u) << at;
  for (std::size_t at = 84; at < 128; ++at) EXPECT_EQ(p[at], 0) << at;
  EXPECT_EQ(p, srgb_icc_profile()) << "two calls must give identical bytes";
}

TEST(IccProfile, TagTable) {
  const Bytes p = srgb_icc_profile();
  ASSERT_EQ(be32(p, 128), 9u);
  struct Entry {
    const char* signature;
    std::uint32_t offset, size;
  };
  const Entry expected[] = {{"desc", 240, 108}, {"cprt", 348, 33},  {"wtpt", 384, 20},
                            {"rXYZ", 404, 20},  {"gXYZ", 424, 20},  {"bXYZ", 444, 20},
                            {"rTRC", 464, 2060}, {"gTRC", 464, 2060}, {"bTRC", 464, 2060}};
  for (int i = 0; i < 9; ++i) {
    // Entries are 12 bytes each and follow the count at 128, so rTRC, number 6, is at 132 + 72 =
    // 204. The table ends at 240, where the first tag body begins.
    const std::size_t at = 132 + 12 * i;
    EXPECT_EQ(text(p, at, 4), expected[i].signature);
    EXPECT_EQ(be32(p, at + 4), expected[i].offset) << expected[i].signature;
    EXPECT_EQ(be32(p, at + 8), expected[i].size) << expected[i].signature;
  }
  // Description: ASCII count 18, the name with its zero, then 78 zero bytes.
  EXPECT_EQ(text(p, 240, 4), "desc");
  EXPECT_EQ(be32(p, 248), 18u);
  // The zero is added as a character because a plain literal would end before it, and the
  // comparison covers all 18 bytes.
  EXPECT_EQ(text(p, 252, 18), std::string("sRGB IEC61966-2.1") + '\0');
  for (std::size_t at = 270; at < 348; ++at) EXPECT_EQ(p[at], 0) << at;
  // Copyright text and its three bytes of padding.
  EXPECT_EQ(text(p, 348, 8), std::string("text\0\0\0\0", 8));
  EXPECT_EQ(text(p, 356, 25), std::string("No copyright, use freely") + '\0');
  EXPECT_EQ(text(p, 381, 3), std::string(3, '\0'));
  EXPECT_EQ(text(p, 464, 4), "curv");
  EXPECT_EQ(be32(p, 472), 1024u);
}

TEST(IccProfile, XyzTags) {
  const Bytes p = srgb_icc_profile();
  // The rows are in file order: white point, red, green, blue. 0x00010000 is 1.0.
  const std::uint32_t expected[4][3] = {{0x0000F6D6, 0x00010000, 0x0000D32D},
                                        {0x00006FA3, 0x000038F6, 0x00000391},
                                        {0x00006294, 0x0000B785, 0x000018DC},
                                        {0x000024A1, 0x00000F85, 0x0000B6D4}};
  for (int t = 0; t < 4; ++t) {
    // The four tags lie one after another, 20 bytes each, so blue is at 384 + 60 = 444. Its
    // numbers start 8 bytes further on.
    const std::size_t at = 384 + 20 * t;
    EXPECT_EQ(text(p, at, 8), std::string("XYZ \0\0\0\0", 8));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(be32(p, at + 8 + 4 * c), expected[t][c]) << t << "," << c;
  }
  // Negative values are two's complement; halves round away from zero; the range is clamped.
  const Bytes negative = icc_xyz_tag(-1.0, 0.5 / 65536.0, 1e12);
  EXPECT_EQ(be32(negative, 8), 0xFFFF0000u);
  EXPECT_EQ(be32(negative, 12), 1u);
  EXPECT_EQ(be32(negative, 16), 0x7FFFFFFFu);
  EXPECT_EQ(be32(icc_xyz_tag(-0.5 / 65536.0, -1e12, 0), 8), 0xFFFFFFFFu);
  EXPECT_EQ(be32(icc_xyz_tag(0, -1e12, 0), 12), 0x80000000u);
}

TEST(IccProfile, CurveEntries) {
  const Bytes p = srgb_icc_profile();
  // Chosen where a mistake would show: both ends, entries 41 and 42 on either side of the change
  // from straight line to power, and a few from the upper part. Entry 1 is 1 / 1023 / 12.92 ×
  // 65535 = 4.96, so 5.
  const std::pair<int, std::uint32_t> telling[] = {{0, 0},       {1, 5},        {41, 203},    {42, 208},   {100, 634},
                                                   {512, 14057}, {768, 34318}, {1022, 65389}, {1023, 65535}};
  for (auto [i, entry] : telling) EXPECT_EQ(be16(p, 476 + 2 * i), entry) << "entry " << i;
  // Entries start at 476, after the tag's type, four zeros and count (464 + 12), so 474 + 2i is
  // the entry before i.
  for (int i = 1; i < 1024; ++i) ASSERT_GE(be16(p, 476 + 2 * i), be16(p, 474 + 2 * i)) << "curve must not fall at " << i;
}

// Pins every byte, so any intended change to the profile needs a new digest here. The tool prints
// 64 hex digits before the file name, and only those are kept.
TEST(IccProfile, Sha256) {
  if (!have_tool("sha256sum")) GTEST_SKIP() << "sha256sum is not installed";
  const auto path = write_profile();
  const std::string digest = run("sha256sum '" + path.string() + "'").substr(0, 64);
  std::filesystem::remove(path);
  EXPECT_EQ(digest, "bed0acb8cd91666ba651e6a0b1e3f5c8c5e85d4c06d74d65628effbfe57a57eb");
}

TEST(IccProfile, ParsesWithIccdump) {
  if (!have_tool("iccdump")) GTEST_SKIP() << "iccdump (argyll) is not installed";
  const auto path = write_profile();
  const std::string out = run("iccdump -v3 '" + path.string() + "' 2>&1");
  std::filesystem::remove(path);
  EXPECT_NE(out.find("sRGB IEC61966-2.1"), std::string::npos) << out;
  EXPECT_NE(out.find("No copyright, use freely"), std::string::npos) << out;
  // Without its first letter the word matches both "Error" and "error".
  EXPECT_EQ(out.find("rror"), std::string::npos) << out;
}

// Through lcms2, sRGB in this profile and lcms2's built-in sRGB must agree within half a unit.
TEST(IccProfile, MapsSrgbToSrgbThroughLcms) {
  if (!have_tool("transicc")) GTEST_SKIP() << "transicc (liblcms2-utils) is not installed";
  const auto path = write_profile();
  const int samples[][3] = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},
                            {0, 0, 255}, {10, 200, 90}, {240, 30, 180}, {64, 64, 64}, {3, 3, 3}};
  std::string input;
  // The text becomes printf's format string in the shell, which works because it holds only
  // digits, spaces and line breaks.
  for (const auto& s : samples) input += std::to_string(s[0]) + " " + std::to_string(s[1]) + " " + std::to_string(s[2]) + "\n";
  const std::string out =
      run("printf '" + input + "' | transicc -n -i '" + path.string() + "' -o '*sRGB' -t 1 2>&1");
  std::filesystem::remove(path);
  // The answer lines are the ones that hold exactly three numbers.
  std::vector<std::array<double, 3>> answers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::array<double, 3> rgb;
    char rest = 0;
    // The %c at the end catches any further text on the line: three numbers alone give 3, while
    // three numbers and a word give 4 and the line is left out. The space before it skips trailing
    // blanks.
    if (std::sscanf(line.c_str(), "%lf %lf %lf %c", &rgb[0], &rgb[1], &rgb[2], &rest) == 3) answers.push_back(rgb);
  }
  // The loop below indexes answers by sample number, so a missing or extra line has to stop the
  // test here.
  ASSERT_EQ(answers.size(), std::size(samples)) << out;
  int checked = 0;
  for (const auto& s : samples) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(answers[checked][c], s[c], 0.5) << "sample " << checked << " channel " << c;
    ++checked;
  }
  EXPECT_EQ(checked, 10);
}

}  // namespace
}  // namespace qm
