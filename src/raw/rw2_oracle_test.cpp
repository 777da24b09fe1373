// Generated CR2 and RW2 files checked against independent readers: dcraw's
// document mode and LibRaw's unprocessed_raw must read the raw values the
// writers promise, and dcraw must report the white balance written. Skipped
// when the tools are not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "testkit/cr2_writer.h"
#include "testkit/rw2_writer.h"
#include "testkit/temp_folder.h"

namespace qm::raw {
namespace {

namespace fs = std::filesystem;

// The exit status of the shell's own lookup gives the answer, so the tool itself is not run. The
// name goes into the command unquoted and must be a plain word, as the two literals used below
// are.
bool have_tool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// dir is initialised from folder, so folder has to stay declared first: members are initialised in
// declaration order.
struct Scratch {
  testing::TestFolder folder;
  fs::path dir = folder.path();
};

// The temporary stream closes at the end of the statement, so the file is complete before a tool
// is started on it.
void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A file that cannot be opened reads as empty, which pgm_values then turns into an empty result.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A 16-bit PGM, comments after the magic allowed.
std::vector<std::uint16_t> pgm_values(const Bytes& b, std::size_t& w, std::size_t& h) {
  std::size_t pos = 0;
  auto token = [&]() {
    std::string t;
    while (pos < b.size()) {
      if (b[pos] == '#') {
        while (pos < b.size() && b[pos] != '\n') ++pos;
      } else if (std::isspace(b[pos])) {
        // Whitespace before a token is skipped. Whitespace after one ends it without being
        // consumed, so pos still stands on that separator when the token is returned.
        if (!t.empty()) break;
      } else {
        t.push_back(static_cast<char>(b[pos]));
      }
      ++pos;
    }
    return t;
  };
  if (token() != "P5") return {};
  w = std::stoul(token());
  h = std::stoul(token());
  if (token() != "65535") return {};
  // Steps over the single separator after the maximum value. Skipping more could swallow a first
  // sample byte that happens to look like whitespace.
  ++pos;
  std::vector<std::uint16_t> v(w * h);
  if (b.size() < pos + 2 * v.size()) return {};
  // Samples are stored high byte first: 0x0F 0xA0 gives 4000.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>((b[pos + 2 * i] << 8) | b[pos + 2 * i + 1]);
  return v;
}

// A diagonal ramp whose steepness depends on the position in the 2 x 2 cell, so swapped or shifted
// photosites show up. For 280 x 96, base 160 and span 300, the highest value is 160 + 10 * 300 *
// 373 / 376 + 31 = 3167, which fits 12 bits.
std::vector<std::uint16_t> scene(std::uint32_t w, std::uint32_t h, int base, int span) {
  std::mt19937 rng(9);
  const int level[4] = {5, 10, 10, 7};
  std::vector<std::uint16_t> v(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      v[std::size_t{y} * w + x] =
          static_cast<std::uint16_t>(base + level[(x & 1) + 2 * (y & 1)] * span * int(x + y) / int(w + h) + int(rng() % 32));
  return v;
}

std::string shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

TEST(RawOracle, DcrawAndLibRawReadTheWrittenRawValues) {
  const bool dcraw = have_tool("dcraw"), libraw = have_tool("unprocessed_raw");
  if (!dcraw && !libraw) GTEST_SKIP() << "neither dcraw nor LibRaw's unprocessed_raw is installed";
  Scratch s;

  testkit::Rw2Options r;
  r.width = 280;
  r.height = 96;
  r.samples = scene(280, 96, 160, 300);
  r.wb = {std::uint32_t{2000}, 1000, std::uint32_t{1500}};
  const auto rw2 = testkit::write_rw2(r);

  testkit::Cr2Options c;
  c.width = 200;
  c.height = 64;
  c.samples = scene(200, 64, 2048, 1200);
  // Two slices of 64 and a last one of 72 add up to the width of 200.
  c.slices = std::vector<std::uint16_t>{2, 64, 72};
  c.sensor_info = std::vector<std::uint16_t>{34, 200, 64, 0, 0, 8, 0, 199, 63};
  c.color_data = testkit::canon_color_data(1273, 63, 2100, 1024, 1024, 1500);

  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::uint16_t> want;
    const char* multipliers;
  };
  // The RW2 code is lossy, so its reference is what the writer says the code decodes to, while the
  // CR2 must return the samples themselves. The CR2 multipliers are expected as red, green, blue,
  // green.
  const Case cases[] = {{"test.rw2", rw2.bytes, rw2.decoded, "2000.000000 1000.000000 1500.000000"},
                        {"test.cr2", testkit::write_cr2(c), c.samples, "2100.000000 1024.000000 1500.000000 1024.000000"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path file = s.dir / k.name;
    write_file(file, k.file);
    if (dcraw) {
      // The exit status is not needed: a failed run leaves no valid PGM, and the empty result
      // differs from the wanted samples. The .d.pgm suffix keeps this output apart from the .pgm
      // that unprocessed_raw writes beside its input.
      std::system(("dcraw -D -4 -c '" + file.string() + "' > '" + file.string() + ".d.pgm' 2>/dev/null").c_str());
      std::size_t w = 0, h = 0;
      EXPECT_EQ(pgm_values(read_file(file.string() + ".d.pgm"), w, h), k.want);
      EXPECT_NE(shell("dcraw -i -v '" + file.string() + "'").find(std::string("Camera multipliers: ") + k.multipliers),
                std::string::npos);
    }
    if (libraw) {
      std::system(("cd '" + s.dir.string() + "' && unprocessed_raw '" + file.string() + "' >/dev/null 2>&1").c_str());
      std::size_t w = 0, h = 0;
      EXPECT_EQ(pgm_values(read_file(file.string() + ".pgm"), w, h), k.want);
    }
  }
}

}  // namespace
}  // namespace qm::raw
