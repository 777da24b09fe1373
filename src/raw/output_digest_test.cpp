// Every output the RAW loader gives, for generated files of each format,
// compared bit for bit with a kept table of digests. Decoding stages may be
// rearranged, fused, vectorised or overlapped for speed, but a photograph
// must never come out different: any change in a bit of the full-size reply,
// the downscaled reply or the 8-bit thumbnail shows up here.
//
// To re-record after a deliberate change of the pictures, run with
// QM_PRINT_OUTPUT_DIGESTS=1 and paste the printed rows into the table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "raw/load.h"
#include "raw/raw_thumbnail.h"
#include "testkit/camera_files.h"
#include "testkit/cr2_writer.h"
#include "testkit/dng_writer.h"
#include "testkit/rw2_writer.h"
#include "testkit/temp_folder.h"

namespace qm::raw {
namespace {

namespace fs = std::filesystem;

// FNV-1a mixes each byte in before it multiplies. With the two steps swapped, every row of
// EXPECTED would stop matching. The product wraps modulo 2^64, which unsigned arithmetic defines,
// and an empty input gives the starting value unchanged.
std::uint64_t fnv1a64(ByteSpan bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// A scene per CFA site: a gradient with noise, a band near black (tiny
// values, half-float subnormals) and clipped patches (the highlight blend).
std::vector<std::uint16_t> scene(std::uint32_t w, std::uint32_t h, std::uint32_t masked, int black, int range,
                                 int clip, std::uint32_t seed, std::uint32_t phase = 0) {
  // The standard fixes the output sequence of mt19937, so one seed gives the same samples with any
  // library. The code takes plain remainders of it because the results of the standard
  // distributions may differ between libraries. One draw more or less shifts all later pixels and
  // so changes the digests.
  std::mt19937 rng(seed);
  // Brightness weights in tenths of the range, for the four positions of a 2 x 2 cell: 5 and 10 on
  // even rows, 9 and 7 on odd ones. A phase of 1 swaps the columns to 10, 5 and 7, 9, which moves
  // the two strongest weights to the other diagonal.
  const int site[4] = {5, 10, 9, 7};
  std::vector<std::uint16_t> v(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Columns left of masked keep this value, black plus 0 to 8, and so look like the unlit
      // border of a sensor.
      int s = black + int(rng() % 9);
      if (x >= masked) {
        const int k = site[((x - masked + phase) & 1) + 2 * (y & 1)];
        // The weight is applied before the position, all in int. With k = 10, a range of 15000 and
        // 1030 x 700 pixels, the last pixel gives 15000 * 2427 / 2430 = 14981 before black and
        // noise are added. The product of about 36 million is far from overflow.
        s = black + k * range / 10 * int(x + 2 * y) / int(w + 2 * h) + int(rng() % 48);
        // Rows 0 to 2, 37 to 39 and so on become the dark band. The draw for the gradient has been
        // made by then, so these rows use up three draws a pixel.
        if (y % 37 < 3) s = black + int(rng() % 5);
        // Blocks of 23 x 19 pixels, one in nine along a row or a column, starting with the top
        // left one. This comes last so that a patch also covers the dark band, and it carries no
        // noise, so its samples sit exactly at the clipping level.
        if (((x / 23) + (y / 19)) % 9 == 0) s = clip;
      }
      // The clamp comes before the narrowing cast, so clip must itself fit in 16 bits.
      v[std::size_t{y} * w + x] = static_cast<std::uint16_t>(std::clamp(s, 0, clip));
    }
  return v;
}

// The only builder that writes two-component streams in wide tiles and gives each CFA position its
// own black level. The level 516 lies above the darkest samples, which start at 512, so some
// samples fall below their black.
Bytes dng_tiled_ljpeg(std::uint32_t w, std::uint32_t h, std::uint16_t orientation) {
  testkit::DngSpec s;
  s.width = w;
  s.height = h;
  s.bits = 14;
  s.samples = scene(w, h, 0, 512, 15000, 16383, 1);
  s.compression = 7;
  s.tiled = true;
  s.tile_width = 256;
  s.tile_height = 128;
  s.ljpeg_two_components = true;
  s.ljpeg.predictor = 1;
  s.black = {512, 516, 508, 512};
  s.black_repeat = {2, 2};
  s.white = {16383};
  // The order is top, left, bottom, right. For 1030 x 700 this leaves 1024 x 696 pixels, and both
  // offsets are even, so the CFA pattern keeps its phase. The crop below counts from the corner of
  // this area, across first and then down: 6 + 1010 and 4 + 688 stay inside it.
  s.active_area = {2, 4, h - 2, w - 2};
  s.crop_origin = {6, 4};
  s.crop_size = {w - 20.0, h - 12.0};
  s.as_shot_neutral = {0.25, 1, 0.5};  // strong balance and +4 stops: values past the half-float limit
  s.baseline_exposure = 4;
  s.color_matrix2 = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
  s.orientation = orientation;
  return testkit::write_dng(s);
}

// Covers what the other tiled builder leaves out. Predictor 6 needs the row above as well as the
// left neighbour, and the restarts reset the prediction within a tile. At 301 x 203 the last tile
// column holds 45 real pixels and the last tile row 11, so both edges have padding to drop.
Bytes dng_ljpeg_restarts(std::uint32_t w, std::uint32_t h, std::uint16_t orientation) {
  testkit::DngSpec s;
  s.width = w;
  s.height = h;
  s.bits = 12;
  s.samples = scene(w, h, 0, 64, 3900, 4095, 2);
  s.compression = 7;
  s.tiled = true;
  s.tile_width = 64;
  s.tile_height = 64;
  s.ljpeg.predictor = 6;
  s.ljpeg.restart_interval = 32;
  s.cfa = {2, 1, 1, 0};  // BGGR
  s.black = {64};
  s.white = {4095};
  s.as_shot_neutral = {0.6, 1, 0.7};
  s.color_matrix1 = {0.7034, -0.0804, -0.1014, -0.4420, 1.2564, 0.2058, -0.0851, 0.1994, 0.5758};
  s.orientation = orientation;
  return testkit::write_dng(s);
}

// All levels follow from the bit depth, so one builder serves both packings. For 12 bits, top is
// 4095, black 127 and the range 3840. The brightest gradient sample then stays below 127 + 3840 +
// 48 = 4015, and only the patches reach white.
Bytes dng_uncompressed(std::uint32_t w, std::uint32_t h, std::uint16_t orientation, std::array<std::uint8_t, 4> cfa,
                       std::uint32_t bits) {
  testkit::DngSpec s;
  s.width = w;
  s.height = h;
  s.bits = bits;
  const int top = (1 << bits) - 1;
  s.samples = scene(w, h, 0, top / 32, top - top / 16, top, 3);
  // The height need not be a multiple of 50: 317 rows make six full strips and one of 17 rows.
  s.rows_per_strip = 50;
  s.cfa = cfa;
  s.black = {static_cast<double>(top / 32)};
  s.white = {static_cast<std::uint32_t>(top)};
  s.baseline_exposure = -0.5;
  s.color_matrix2 = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
  s.orientation = orientation;
  return testkit::write_dng(s);
}

// Linear files have no CFA, so the samples come from the writer's test pattern and not from scene,
// whose brightness depends on the CFA position. The same settings serve three samples a pixel and
// one.
Bytes dng_linear(std::uint32_t w, std::uint32_t h, std::uint32_t spp, std::uint16_t orientation) {
  testkit::DngSpec s = testkit::test_pattern_dng(w, h, 16, spp);
  s.linear_raw = true;
  s.as_shot_neutral = {0.5, 1, 0.8};
  s.color_matrix1 = {0.7034, -0.0804, -0.1014, -0.4420, 1.2564, 0.2058, -0.0851, 0.1994, 0.5758};
  s.baseline_exposure = 1;
  s.orientation = orientation;
  return testkit::write_dng(s);
}

Bytes cr2_sliced(std::uint32_t w, std::uint32_t h, std::uint16_t orientation) {
  testkit::Cr2Options o;
  o.width = w;
  o.height = h;
  const std::uint32_t masked = 40;
  o.samples = scene(w, h, masked, 2048, 12000, 15000, 4);
  // A third of the width, rounded down to an even number; the last slice takes the rest, so the
  // three add up to w. For 1000 this gives 332, 332 and 336.
  const std::uint16_t a = static_cast<std::uint16_t>((w / 3) & ~1u);
  o.slices = std::vector<std::uint16_t>{2, a, static_cast<std::uint16_t>(w - 2 * a)};
  // The left border equals the masked width given to scene, and the right and bottom borders are
  // the last column and row inside the picture, hence the - 1. If masked changed in one place
  // only, dark columns would enter the picture or lit ones would count as border.
  o.sensor_info = std::vector<std::uint16_t>{34, std::uint16_t(w), std::uint16_t(h), 0, 0, std::uint16_t(masked), 0,
                                             std::uint16_t(w - 1), std::uint16_t(h - 1)};
  o.color_data = testkit::canon_color_data(1273, 63, 2048, 1024, 1024, 1536);
  o.orientation = orientation;
  return testkit::write_cr2(o);
}

// Sets no slices, borders or colour data, unlike cr2_sliced. Four components take four samples at
// a time, and the widths used, 400 and 1208, are multiples of four.
Bytes cr2_plain(std::uint32_t w, std::uint32_t h, std::uint16_t orientation) {
  testkit::Cr2Options o;
  o.width = w;
  o.height = h;
  o.samples = scene(w, h, 0, 1024, 14000, 16000, 5);
  o.components = 4;
  o.model = "Canon EOS Unknown";  // generic matrix, balance from it
  o.orientation = orientation;
  return testkit::write_cr2(o);
}

Bytes rw2(std::uint32_t w, std::uint32_t h, std::uint16_t orientation, std::uint32_t cfa, bool framed) {
  testkit::Rw2Options o;
  o.width = w;
  o.height = h;
  // Layouts 2 and 3 have their greens on the other diagonal.
  o.samples = scene(w, h, 0, 143, 3800, 4095, 6, cfa == 2 || cfa == 3 ? 1 : 0);
  o.cfa = cfa;
  o.wb = {std::uint32_t{2000}, 1000, std::uint32_t{1500}};
  o.orientation = orientation;
  // A framed file has offsets, a crop and a lens record, which the other RW2 cases lack. For 462 x
  // 323 the crop runs from row 10 to 315 and from column 16 to 448.
  if (framed) {
    o.top = 4;
    o.left = 6;
    o.crop = std::vector<std::uint32_t>{10, 16, h - 8, w - 14};
    std::vector<std::int16_t> d(16, 0);
    d[8] = -1638;
    d[4] = 300;
    o.lens = testkit::panasonic_lens_record(d, 1);
  }
  return testkit::write_rw2(o).bytes;
}

// The name is both the first half of the key in EXPECTED and the name of the temporary file, so it
// must be unique and hold no slash. The builder runs only when the test reaches its case, so the
// pictures are not all in memory at once.
struct Case {
  const char* name;
  std::function<Bytes()> make;
};

// Sizes are odd, not multiples of the tile or vector widths, and large
// enough that every stage splits its rows between several workers.
const Case CASES[] = {
    {"dng-ljpeg-tiled-1030x700-o1", [] { return dng_tiled_ljpeg(1030, 700, 1); }},
    {"dng-ljpeg-tiled-643x411-o6", [] { return dng_tiled_ljpeg(643, 411, 6); }},
    {"dng-ljpeg-restarts-301x203-o3", [] { return dng_ljpeg_restarts(301, 203, 3); }},
    {"dng-uncompressed16-523x317-o8", [] { return dng_uncompressed(523, 317, 8, {1, 0, 2, 1}, 16); }},
    {"dng-uncompressed12-418x290-o5", [] { return dng_uncompressed(418, 290, 5, {1, 2, 0, 1}, 12); }},
    {"dng-linear-rgb-211x157-o7", [] { return dng_linear(211, 157, 3, 7); }},
    {"dng-linear-grey-97x61-o2", [] { return dng_linear(97, 61, 1, 2); }},
    {"cr2-sliced-1000x680-o1", [] { return cr2_sliced(1000, 680, 1); }},
    {"cr2-sliced-522x347-o6", [] { return cr2_sliced(522, 347, 6); }},
    {"cr2-plain-4comp-400x270-o4", [] { return cr2_plain(400, 270, 4); }},
    // Streams long enough to be decoded in pieces on several threads.
    {"cr2-sliced-1604x1002-o8", [] { return cr2_sliced(1604, 1002, 8); }},
    {"cr2-plain-4comp-1208x902-o1", [] { return cr2_plain(1208, 902, 1); }},
    {"rw2-1008x700-o1", [] { return rw2(1008, 700, 1, 1, false); }},
    {"rw2-framed-bggr-462x323-o8", [] { return rw2(462, 323, 8, 4, true); }},
    {"rw2-gbrg-308x201-o3", [] { return rw2(308, 201, 3, 3, false); }},
};

// Outputs digested per file: the full-size reply, replies downscaled by
// factors 2 and 5 (box means of half floats) and a 160-pixel thumbnail.
struct Output {
  const char* name;
  // Takes the path of the file. An error is passed on as it is, and check reports it under the
  // output's key.
  std::function<Result<Bytes>(const std::string&)> make;
};

// Every entry needs a row in EXPECTED for each case. The 97 x 61 case has the same digest for
// reply-full and reply-100, because it already fits within 100 pixels.
const Output OUTPUTS[] = {
    {"reply-full", [](const std::string& p) { return load_raw_reply(p, 0); }},
    {"reply-by2", [](const std::string& p) -> Result<Bytes> {
       // The size is read from the full reply's own header, so the limit below follows the picture
       // after cropping and turning, not the size of the sensor.
       auto full = load_raw_reply(p, 0);
       if (!full) return full;
       const auto u32 = [&](std::size_t at) {
         // Each byte is widened before its shift. Left as a promoted int, a high byte of 0x80 or
         // more would be shifted into the sign bit.
         return std::uint32_t((*full)[at]) | std::uint32_t((*full)[at + 1]) << 8 |
                std::uint32_t((*full)[at + 2]) << 16 | std::uint32_t((*full)[at + 3]) << 24;
       };
       const std::uint32_t w = u32(4), h = u32(8);
       // Rounding up keeps twice the limit at or above the long side: 97 gives 49, while plain
       // halving gives 48, and 2 * 48 falls short of 97.
       return load_raw_reply(p, (std::max(w, h) + 1) / 2);
     }},
    {"reply-100", [](const std::string& p) { return load_raw_reply(p, 100); }},
    {"thumb-160", [](const std::string& p) -> Result<Bytes> {
       auto t = raw_thumbnail(p, 160);
       if (!t) return std::move(t).take_error();
       // The size goes in front of the pixels, low byte first, so that equal pixel bytes in
       // another shape still change the digest. A width of 160 gives A0 00.
       Bytes out = {static_cast<std::uint8_t>(t->width), static_cast<std::uint8_t>(t->width >> 8),
                    static_cast<std::uint8_t>(t->height), static_cast<std::uint8_t>(t->height >> 8)};
       out.insert(out.end(), t->pixels.begin(), t->pixels.end());
       return out;
     }},
};

// "case/output" -> FNV-1a 64 of the output bytes, as today's decoder gives them.
const std::map<std::string, std::uint64_t> EXPECTED = {
    {"dng-ljpeg-tiled-1030x700-o1/reply-full", 0xc8b6cc8db3108829ull},
    {"dng-ljpeg-tiled-1030x700-o1/reply-by2", 0x17772fbf66e48128ull},
    {"dng-ljpeg-tiled-1030x700-o1/reply-100", 0x0c095797d33fc40eull},
    {"dng-ljpeg-tiled-1030x700-o1/thumb-160", 0x8ce6fc3a6044dbc7ull},
    {"dng-ljpeg-tiled-643x411-o6/reply-full", 0x026ef672ad83f0f0ull},
    {"dng-ljpeg-tiled-643x411-o6/reply-by2", 0x3cbfb46af08e8236ull},
    {"dng-ljpeg-tiled-643x411-o6/reply-100", 0x35115bea544644a6ull},
    {"dng-ljpeg-tiled-643x411-o6/thumb-160", 0xdeca5d35d72bac31ull},
    {"dng-ljpeg-restarts-301x203-o3/reply-full", 0xaf267f223a38e9e4ull},
    {"dng-ljpeg-restarts-301x203-o3/reply-by2", 0xc0edbdb4c15c1b2cull},
    {"dng-ljpeg-restarts-301x203-o3/reply-100", 0x739630381d487de5ull},
    {"dng-ljpeg-restarts-301x203-o3/thumb-160", 0xfebb3e3bc37a90eaull},
    {"dng-uncompressed16-523x317-o8/reply-full", 0xf3b26c4baf798d4eull},
    {"dng-uncompressed16-523x317-o8/reply-by2", 0x2a5dcb7ce98ba3f2ull},
    {"dng-uncompressed16-523x317-o8/reply-100", 0x1170e9d4ffa16c0cull},
    {"dng-uncompressed16-523x317-o8/thumb-160", 0x1d55ddcbccd556f5ull},
    {"dng-uncompressed12-418x290-o5/reply-full", 0x880c0706ad774d20ull},
    {"dng-uncompressed12-418x290-o5/reply-by2", 0xf82c14362d3053b3ull},
    {"dng-uncompressed12-418x290-o5/reply-100", 0x25821d6b6597a75aull},
    {"dng-uncompressed12-418x290-o5/thumb-160", 0xcca4536441ecb0dbull},
    {"dng-linear-rgb-211x157-o7/reply-full", 0x21f5dccf265bc849ull},
    {"dng-linear-rgb-211x157-o7/reply-by2", 0x3affc057ea2d4b74ull},
    {"dng-linear-rgb-211x157-o7/reply-100", 0x1f867a14543c26ecull},
    {"dng-linear-rgb-211x157-o7/thumb-160", 0x0465d4252a9c157dull},
    {"dng-linear-grey-97x61-o2/reply-full", 0xce9ae6574cbf5723ull},
    {"dng-linear-grey-97x61-o2/reply-by2", 0x84644ed07ae991e1ull},
    {"dng-linear-grey-97x61-o2/reply-100", 0xce9ae6574cbf5723ull},
    {"dng-linear-grey-97x61-o2/thumb-160", 0x06f3824d4b98e5e9ull},
    {"cr2-sliced-1000x680-o1/reply-full", 0x52d77165589c4067ull},
    {"cr2-sliced-1000x680-o1/reply-by2", 0x88f5954edf583a0full},
    {"cr2-sliced-1000x680-o1/reply-100", 0x8b5e212b3ace10efull},
    {"cr2-sliced-1000x680-o1/thumb-160", 0x3c81ad55c9c51c95ull},
    {"cr2-sliced-522x347-o6/reply-full", 0xce8d4f528754f702ull},
    {"cr2-sliced-522x347-o6/reply-by2", 0x75ca07948e3d37b3ull},
    {"cr2-sliced-522x347-o6/reply-100", 0x7bec3c6694124079ull},
    {"cr2-sliced-522x347-o6/thumb-160", 0x5b2011515250ab1bull},
    {"cr2-plain-4comp-400x270-o4/reply-full", 0x1051e727d2dfd91eull},
    {"cr2-plain-4comp-400x270-o4/reply-by2", 0x1e1708ea85d87a9cull},
    {"cr2-plain-4comp-400x270-o4/reply-100", 0x486cae3d50657f40ull},
    {"cr2-plain-4comp-400x270-o4/thumb-160", 0xfd2f0abc10e0cd1aull},
    {"cr2-sliced-1604x1002-o8/reply-full", 0xb7d573bb7249aeddull},
    {"cr2-sliced-1604x1002-o8/reply-by2", 0x1012a2bfe06d352dull},
    {"cr2-sliced-1604x1002-o8/reply-100", 0x2e5d80b8884938efull},
    {"cr2-sliced-1604x1002-o8/thumb-160", 0x14a9ec7cd0af58d2ull},
    {"cr2-plain-4comp-1208x902-o1/reply-full", 0xa95dbdc86453c905ull},
    {"cr2-plain-4comp-1208x902-o1/reply-by2", 0xa2b2a59a736bef71ull},
    {"cr2-plain-4comp-1208x902-o1/reply-100", 0x9ec6eaee027df219ull},
    {"cr2-plain-4comp-1208x902-o1/thumb-160", 0x498de182a5db9eecull},
    {"rw2-1008x700-o1/reply-full", 0x88654b777619b035ull},
    {"rw2-1008x700-o1/reply-by2", 0x990b280205902e9bull},
    {"rw2-1008x700-o1/reply-100", 0xef2ea162f488eac2ull},
    {"rw2-1008x700-o1/thumb-160", 0x6bfbe842ef2980cdull},
    {"rw2-framed-bggr-462x323-o8/reply-full", 0xaf2e67f2f33502e7ull},
    {"rw2-framed-bggr-462x323-o8/reply-by2", 0xed1e555c0e860605ull},
    {"rw2-framed-bggr-462x323-o8/reply-100", 0xddf704891ca093f6ull},
    {"rw2-framed-bggr-462x323-o8/thumb-160", 0x9fc663722cb38363ull},
    {"rw2-gbrg-308x201-o3/reply-full", 0x1e1a539bcbbb09afull},
    {"rw2-gbrg-308x201-o3/reply-by2", 0x3371c02162188770ull},
    {"rw2-gbrg-308x201-o3/reply-100", 0x1da87087ec47f4f4ull},
    {"rw2-gbrg-308x201-o3/thumb-160", 0x38d8a6d8a209eb90ull},
    {"real-550d-dng/reply-full", 0x7e5598c23ffd550eull},
    {"real-550d-dng/reply-by2", 0xcfc40d81e949ce70ull},
    {"real-550d-dng/reply-100", 0x8794f9881e2e7193ull},
    {"real-550d-dng/thumb-160", 0x347aac2ecf9068d6ull},
};

// Members are initialised in the order of their declaration, so folder must stay above path, which
// is read from it. Keep the object alive for as long as the files are in use.
struct TempDir {
  testing::TestFolder folder;
  fs::path path = folder.path();
};

void check(const std::string& name, const std::string& file, bool print) {
  for (const Output& output : OUTPUTS) {
    const std::string key = name + "/" + output.name;
    const auto bytes = output.make(file);
    // A fatal assertion leaves only this function: the remaining outputs of this file are passed
    // over, and the caller goes on with its next file.
    ASSERT_TRUE(bytes) << key << ": " << bytes.error();
    const std::uint64_t digest = fnv1a64(*bytes);
    // Printed before the lookup, so an output without a row is printed too. The padding to 16
    // digits keeps leading zeros, and the line has the form of a table row.
    if (print) std::printf("    {\"%s\", 0x%016" PRIx64 "ull},\n", key.c_str(), digest);
    const auto want = EXPECTED.find(key);
    // A missing row fails without ending the loop, so one run names all the rows that are needed.
    // The continue also keeps the end iterator from being read below.
    if (want == EXPECTED.end()) {
      ADD_FAILURE() << key << " has no recorded digest (0x" << std::hex << digest << ")";
      continue;
    }
    EXPECT_EQ(digest, want->second) << key << " changed: 0x" << std::hex << digest << " (" << std::dec
                                    << bytes->size() << " bytes)";
  }
}

// Unset, empty and "0" mean no; any other text means yes. The null test must come first, since
// getenv gives null for an unset variable. Printing does not turn the comparison off.
bool printing() {
  const char* v = std::getenv("QM_PRINT_OUTPUT_DIGESTS");
  return v && *v && std::string(v) != "0";
}

TEST(OutputDigest, GeneratedFilesOfEveryFormat) {
  TempDir dir;
  for (const Case& c : CASES) {
    const fs::path p = dir.path / (std::string(c.name) + ".raw");
    const Bytes bytes = c.make();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the path. A named stream could still hold unwritten bytes at that point.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A decode that falls back to the preview would hide the sensor path.
    const auto reply = load_raw_reply(p.string(), 0);
    // In the test body a fatal assertion ends the whole test, so the later cases do not run.
    ASSERT_TRUE(reply) << c.name << ": " << reply.error();
    // Must precede the read of the first byte, and the size lookup of reply-by2 relies on the
    // header being there too.
    ASSERT_GE(reply->size(), RAW_REPLY_HEADER);
    ASSERT_EQ((*reply)[0], RAW_KIND_SENSOR) << c.name;
    check(c.name, p.string(), printing());
  }
}

TEST(OutputDigest, RealUncompressedDng) {
  const fs::path p = testing::camera_file("canon-eos-550d-magiclantern-uncompressed.dng");
  QM_REQUIRE_CAMERA_FILES(p);
  // This file has no entry in CASES; its rows in EXPECTED are found by the literal name given
  // here.
  check("real-550d-dng", p.string(), printing());
}

}  // namespace
}  // namespace qm::raw
