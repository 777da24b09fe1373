#include "raw/cr2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "testkit/cr2_writer.h"

namespace qm::raw {
namespace {

// A 14-bit RGGB sensor: `masked` black columns on the left, then a grey card
// under daylight (red and blue below green).
std::vector<std::uint16_t> sensor(std::uint32_t w, std::uint32_t h, std::uint32_t masked, int black = 2048,
                                  int clip = 0) {
  std::mt19937 rng(11);
  const int level[4] = {3000, 6000, 6000, 4000};
  std::vector<std::uint16_t> v(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      int s = x < masked ? black + int(rng() % 9) - 4 : black + level[((x - masked) & 1) + 2 * (y & 1)] + int(rng() % 41) - 20;
      if (clip && x >= masked && (x / 8 + y / 8) % 3 == 0) s = clip;
      v[std::size_t{y} * w + x] = static_cast<std::uint16_t>(s);
    }
  return v;
}

testkit::Cr2Options base(std::uint32_t w = 96, std::uint32_t h = 64, std::uint32_t masked = 16) {
  testkit::Cr2Options o;
  o.width = w;
  o.height = h;
  o.samples = sensor(w, h, masked);
  o.sensor_info = std::vector<std::uint16_t>{34, std::uint16_t(w), std::uint16_t(h), 0, 0, std::uint16_t(masked), 0,
                                             std::uint16_t(w - 1), std::uint16_t(h - 1)};
  return o;
}

Result<DevelopedImage> decode(const Bytes& file) {
  TiffView view{file, true};
  const auto ifd0 = read_ifd(view, view.u32(4).value_or(0));
  if (!ifd0) return fail("no image directory");
  return decode_cr2(view, *ifd0);
}

TEST(Cr2, ModelMatching) {
  const std::pair<const char*, int> cases[] = {
      {"Canon EOS 5D Mark III", 2}, {"Canon EOS 5D", 5},        {"Canon EOS 5DS R", 4},
      {"Canon EOS 7D Mark II", 8},  {"Canon EOS 7D", 9},        {"Canon EOS Kiss X70", 20},
      {"Canon EOS REBEL T6i", 18},  {"Canon EOS-1D X", 10},     {"Canon EOS-1D X Mark II", 0},
      {"canon eos 5d mark iv", 1}, {"", 0},                    {"Canon EOS 70D", 12},
  };
  // First matrix value of each row, to tell rows apart (rows 7 and 12 share theirs).
  const int first[] = {6722, 6446, 6722, 4716, 6250, 6347, 6875, 7034, 7268, 6844, 6847, 7457, 7034,
                       6719, 4920, 6071, 6257, 6599, 6362, 6602, 6461, 6941, 4763, 5784, 7054, 6018, 6444, 6771};
  for (const auto& [model, row] : cases) {
    const ModelMatrix m = matrix_for_model(model);
    EXPECT_EQ(m.generic, row == 0) << model;
    EXPECT_DOUBLE_EQ(m.xyz_to_camera[0], first[row] / 10000.0) << model;
  }
  EXPECT_DOUBLE_EQ(matrix_for_model("Canon EOS 5D Mark III").xyz_to_camera[8], 0.5668);
}

TEST(Cr2, LevelEstimates) {
  // 14-bit stream; the white level from the peak and its plateau.
  auto levels = [](int peak_value, bool plateau) {
    const std::uint32_t W = 64, H = 32;
    std::vector<std::uint16_t> raw(W * H, 1000);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (plateau ? (i % 3 == 0) : (i == 70)) raw[i] = static_cast<std::uint16_t>(peak_value);
    }
    const Bytes strip = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 14};
    return estimate_cr2_levels(raw, W, H, SensorArea{0, 0, W - 1, H - 1}, strip).value();
  };
  EXPECT_NEAR(levels(12000, false).white, 0.9 * 16383, 1e-9);
  EXPECT_EQ(levels(15000, true).white, 15000.0);
  EXPECT_NEAR(levels(12000, true).white, 0.9 * 16383, 1e-9);
  EXPECT_EQ(levels(15000, true).black[0], 1000.0);  // the lowest 0.1 % of every 7th sample

  // Masked columns from 2 to left - 3, averaged per site.
  const std::uint32_t W = 64, H = 32, left = 8;
  std::vector<std::uint16_t> raw(W * H, 5000);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < left; ++x) raw[y * W + x] = static_cast<std::uint16_t>(x < 2 || x > 5 ? 9999 : 100 + (x & 1) * 10 + (y & 1) * 20);
  const auto lv = estimate_cr2_levels(raw, W, H, SensorArea{left, 0, W - 1, H - 1}, {}).value();
  EXPECT_EQ(lv.black, (std::array<double, 4>{100, 110, 120, 130}));

  std::vector<std::uint16_t> flat(W * H, 16000);
  EXPECT_EQ(estimate_cr2_levels(flat, W, H, SensorArea{0, 0, W - 1, H - 1}, {}).error(), "sensor levels make no sense");
}

TEST(Cr2, DevelopsAGreyCardToNeutralWithTheCamerasBalance) {
  auto o = base();
  // As-shot multipliers that make the card neutral: G/R and G/B against 1024.
  o.color_data = testkit::canon_color_data(1273, 63, 2048, 1024, 1024, 1536);
  const auto img = decode(testkit::write_cr2(o));
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->width, 80u);
  EXPECT_EQ(img->height, 64u);
  EXPECT_FALSE(img->generic_profile);
  EXPECT_FALSE(img->camera_frame);
  EXPECT_FALSE(img->lens);
  const float* p = img->pixels.data() + 3 * (32 * 80 + 40);
  EXPECT_GT(p[1], 0.05f);
  EXPECT_NEAR(p[0] / p[1], 1.0f, 0.05f);
  EXPECT_NEAR(p[2] / p[1], 1.0f, 0.05f);
}

TEST(Cr2, ColorDataLengthsPickTheAsShotRecord) {
  // The card is neutral only with the as-shot multipliers (2, 1, 1.5); the
  // matrix-derived balance leaves it tinted.
  struct Case {
    std::size_t n, position;
    std::uint16_t r;
    bool as_shot;
  };
  const Case cases[] = {{582, 25, 2048, true},  {653, 34, 2048, true}, {5120, 71, 2048, true},
                        {700, 63, 2048, true},  {1273, 63, 2048, true}, {600, 63, 2048, false},
                        {673, 63, 2048, false}, {700, 63, 0, false},    {700, 63, 65535, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    auto o = base();
    o.color_data = testkit::canon_color_data(c.n, c.position, c.r, 1024, 1024, 1536);
    // Values around the record that would tint the card if read instead.
    for (std::size_t i = 0; i < c.n; ++i)
      if (i < c.position || i >= c.position + 4) (*o.color_data)[i] = static_cast<std::uint16_t>(500 + i % 7);
    const auto img = decode(testkit::write_cr2(o));
    ASSERT_TRUE(img) << img.error();
    const float* p = img->pixels.data() + 3 * (32 * 80 + 40);
    const bool neutral = std::fabs(p[0] / p[1] - 1) < 0.05f && std::fabs(p[2] / p[1] - 1) < 0.05f;
    EXPECT_EQ(neutral, c.as_shot) << p[0] << " " << p[1] << " " << p[2];
  }
}

TEST(Cr2, SlicesAreReassembled) {
  // Three slices (2 x 32 + 32 = 96) give the same picture as no slices.
  auto plain = base();
  auto sliced = base();
  sliced.slices = std::vector<std::uint16_t>{2, 32, 32};
  const auto a = decode(testkit::write_cr2(plain)), b = decode(testkit::write_cr2(sliced));
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(a->pixels, b->pixels);
}

TEST(Cr2, MessagesAndAreas) {
  struct Case {
    const char* name;
    std::function<void(testkit::Cr2Options&)> change;
    std::string message;  // "" for a decode, else the message
    std::size_t width = 0;
  };
  const std::vector<Case> cases = {
      {"slice layout that does not add up", [](auto& o) { o.slices = std::vector<std::uint16_t>{2, 32, 30}; },
       "unexpected CR2 slice layout"},
      {"slices (0, 0, 0)", [](auto& o) { o.slices = std::vector<std::uint16_t>{0, 0, 0}; }, "", 80},
      {"four values starting with 0", [](auto& o) { o.slices = std::vector<std::uint16_t>{0, 1, 2, 3}; }, "", 80},
      {"four values starting with 1", [](auto& o) { o.slices = std::vector<std::uint16_t>{1, 1, 2, 3}; },
       "unexpected CR2 slice layout"},
      {"SensorInfo with 8 values: whole image", [](auto& o) { o.sensor_info->resize(8); }, "", 96},
      {"SensorInfo bottom at H: whole image", [](auto& o) { (*o.sensor_info)[8] = 64; }, "", 96},
      {"active area 17 wide", [](auto& o) { (*o.sensor_info)[5] = 78, (*o.sensor_info)[7] = 94; }, "", 16},
      {"active area 15 wide", [](auto& o) { (*o.sensor_info)[5] = 80, (*o.sensor_info)[7] = 94; }, "unsupported sensor area"},
      {"no maker note", [](auto& o) { o.maker_note = false; }, "", 96},
      {"unknown model", [](auto& o) { o.model = "Canon EOS R99"; }, "", 80},
      {"sensor too small", [](auto& o) {
         o.width = 30;
         o.height = 15;
         o.samples.assign(30 * 15, 3000);
         o.sensor_info.reset();
       }, "unsupported sensor size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = base();
    c.change(o);
    const auto r = decode(testkit::write_cr2(o));
    if (c.message.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->width, c.width);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.message);
    }
  }
  auto unknown = base();
  unknown.model.reset();
  EXPECT_TRUE(decode(testkit::write_cr2(unknown))->generic_profile);

  // Portrait: turned upright, both sides even.
  auto turned = base();
  turned.orientation = 8;
  const auto t = decode(testkit::write_cr2(turned));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 64u);
  EXPECT_EQ(t->height, 80u);
}

TEST(Cr2, BrokenContainers) {
  const Bytes good = testkit::write_cr2(base());
  // The raw directory offset at bytes 12..15 pointing nowhere.
  Bytes no_dir = good;
  no_dir[12] = no_dir[13] = no_dir[14] = no_dir[15] = 0;
  const auto nd = decode(no_dir);
  ASSERT_FALSE(nd);
  EXPECT_EQ(nd.error(), "no sensor directory");
  // The file cut inside the stream: its strip reaches past the end.
  Bytes cut(good.begin(), good.begin() + 200);
  auto r = decode(cut);
  ASSERT_FALSE(r);
  // Whatever is left of IFD0, a cut file never decodes.
  EXPECT_NE(r.error(), "");
  // A G R B G sensor read as R G G B: the layout test refuses it.
  auto swapped = base();
  const int gr_bg[4] = {6000, 3000, 4000, 6000};
  for (std::uint32_t y = 0; y < swapped.height; ++y)
    for (std::uint32_t x = 16; x < swapped.width; ++x)
      swapped.samples[y * swapped.width + x] =
          static_cast<std::uint16_t>(2048 + gr_bg[((x - 16) & 1) + 2 * (y & 1)] + (x * 13 + y * 7) % 21);
  const auto sw = decode(testkit::write_cr2(swapped));
  ASSERT_FALSE(sw);
  EXPECT_EQ(sw.error(), "this sensor's colour layout is not the expected one");
}


// A stream long enough to be decoded in pieces, with codes no table holds in
// its middle: the decode fails with the lossless JPEG decoder's message, as
// it does on one thread, and the same file undamaged decodes.
TEST(Cr2, LongStreamWithMissingCodesFailsWithTheDecodersMessage) {
  auto o = base(1600, 1000, 16);
  o.slices = std::vector<std::uint16_t>{2, 528, 544};
  const Bytes good = testkit::write_cr2(o);
  const auto g = decode(good);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->width, 1584u);

  const std::uint8_t sos[] = {0xFF, 0xDA}, eoi[] = {0xFF, 0xD9};
  const auto scan = std::search(good.begin(), good.end(), std::begin(sos), std::end(sos)) - good.begin();
  const auto end = std::find_end(good.begin(), good.end(), std::begin(eoi), std::end(eoi)) - good.begin();
  ASSERT_GT(end - scan, 1 << 20) << "the stream is too short to be split";
  Bytes bad = good;
  // Stuffed FF bytes: a run of one bits longer than any code.
  for (auto at = static_cast<std::size_t>((scan + end) / 2), k = std::size_t{0}; k < 8; ++k, at += 2) {
    bad[at] = 0xFF;
    bad[at + 1] = 0x00;
  }
  const auto r = decode(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "corrupt lossless JPEG data");
}

}  // namespace
}  // namespace qm::raw
