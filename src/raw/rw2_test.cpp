/*
 * Builds small RW2 files in memory, decodes them and checks the picture's size, colour balance,
 * camera frame and lens record, or the exact text of the refusal. Most tests take the options from
 * base(), change a few fields, and pass the written bytes through decode(), which finds the first
 * directory and calls decode_rw2. The level, model matrix and lens record functions are also
 * called directly, on hand-built directories and records. The last test reads a real camera's
 * header and is skipped when that file is not there.
 */
#include "raw/rw2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>

#include "testkit/camera_files.h"
#include "testkit/rw2_writer.h"

namespace qm::raw {
namespace {

// A grey card lit evenly: the same level on every photosite, with a little
// noise. Channel levels differ the way a camera's would under daylight.
std::vector<std::uint16_t> grey_card(std::uint32_t w, std::uint32_t h, std::uint32_t code = 1) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> noise(-6, 6);
  const int level[3] = {900, 1800, 1200};  // R, G, B
  // Each row lists the colours of the 2 x 2 cell as top left, top right, bottom left, bottom
  // right, with 0, 1, 2 indexing level. Code 1 is therefore R G over G B. The code must be 1 to 4,
  // since code - 1 picks the row.
  static const int layouts[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
  std::vector<std::uint16_t> v(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      v[std::size_t{y} * w + x] =
          static_cast<std::uint16_t>(level[layouts[code - 1][(x & 1) + 2 * (y & 1)]] + noise(rng));
  return v;
}

// A width of 112 is 8 groups of 14, so by default no row ends in a short group. A test that
// changes the width afterwards must also replace the samples.
testkit::Rw2Options base(std::uint32_t w = 112, std::uint32_t h = 64) {
  testkit::Rw2Options o;
  o.width = w;
  o.height = h;
  o.samples = grey_card(w, h);
  return o;
}

Result<DevelopedImage> decode(const Bytes& file) {
  TiffView view{file, true};
  const auto ifd0 = read_ifd(view, view.u32(4).value_or(0));
  if (!ifd0) return fail("no image directory");
  return decode_rw2(view, *ifd0);
}

// Success becomes the word "decoded", so one table can hold accepted and refused files alike.
std::string message_of(const testkit::Rw2Options& o) {
  const auto r = decode(testkit::write_rw2(o).bytes);
  return r ? std::string("decoded") : r.error();
}

TEST(Rw2, DevelopsAGreyCardToNeutralGrey) {
  auto o = base();
  // White balance levels that make the card neutral after black subtraction.
  const double r = 900 - 143, g = 1800 - 143, b = 1200 - 143;
  // After black subtraction the card reads 757, 1657 and 1057, which gives levels of 2189, 1000
  // and 1568. Red then becomes 757 * 2.189, about 1657, the same as green.
  o.wb = {static_cast<std::uint32_t>(std::lround(1000 * g / r)), 1000, static_cast<std::uint32_t>(std::lround(1000 * g / b))};
  const auto img = decode(testkit::write_rw2(o).bytes);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->width, 112u);
  EXPECT_EQ(img->height, 64u);
  EXPECT_FALSE(img->generic_profile);
  EXPECT_FALSE(img->camera_frame);
  EXPECT_FALSE(img->lens);
  // Centre pixel: channels within a few percent of each other.
  const float* p = img->pixels.data() + 3 * (32 * 112 + 56);
  // Rules out a black picture, for which the two ratios below would mean nothing.
  EXPECT_GT(p[1], 0.05f);
  EXPECT_NEAR(p[0] / p[1], 1.0f, 0.06f);
  EXPECT_NEAR(p[2] / p[1], 1.0f, 0.06f);
}

TEST(Rw2, MessagesInTheOrderOfTheChecks) {
  struct Case {
    const char* name;
    std::function<void(testkit::Rw2Options&)> change;
    std::string message;
  };
  // Codes 0 and 5 name no layout, while code 2 is a known one with its greens at top left and
  // bottom right, hence the different message. The area cases sit on either side of the limit: 64
  // - 49 = 15 rows are refused, 112 - 96 = 16 columns are accepted.
  const std::vector<Case> cases = {
      {"raw format 1", [](auto& o) { o.raw_format = 1; }, "Panasonic RAW packing 1 is not supported yet"},
      {"raw format 5", [](auto& o) { o.raw_format = 5; }, "Panasonic RAW packing 5 is not supported yet"},
      {"other compression", [](auto& o) { o.compression = 34826; }, "Panasonic RAW packing 4 is not supported yet"},
      {"no compression entry", [](auto& o) { o.compression.reset(); }, "Panasonic RAW packing 4 is not supported yet"},
      {"no raw format entry", [](auto& o) { o.raw_format.reset(); }, "decoded"},
      {"a repeated height entry: the first counts", [](auto& o) { o.extra.push_back(testkit::TiffWriter().shorts(3, {8})); }, "decoded"},
      {"layout code 0", [](auto& o) { o.cfa = 0; }, "this sensor's colour layout is not recorded"},
      {"layout code 5", [](auto& o) { o.cfa = 5; }, "this sensor's colour layout is not recorded"},
      {"no layout", [](auto& o) { o.cfa.reset(); }, "this sensor's colour layout is not recorded"},
      {"top border at H", [](auto& o) { o.top = 64; }, "sensor borders make no sense"},
      {"left border at W", [](auto& o) { o.left = 112; }, "sensor borders make no sense"},
      {"area 15 high", [](auto& o) { o.top = 49; }, "unsupported sensor area"},
      {"area 16 wide", [](auto& o) { o.left = 96; }, "decoded"},
      {"greens off the diagonal", [](auto& o) { o.cfa = 2; }, "this sensor's colour layout is not the expected one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh options for each case, so that one change cannot carry over into the next.
    auto o = base();
    c.change(o);
    EXPECT_EQ(message_of(o), c.message);
  }
}

TEST(Rw2, SizeAndDataChecks) {
  auto o = base();
  o.width = 31;
  o.samples = grey_card(31, 64);
  EXPECT_EQ(message_of(o), "unsupported sensor size");

  // The data offset exactly at the end of the file, and one byte beyond.
  auto file = testkit::write_rw2(base());
  Bytes at_end(file.bytes.begin(), file.bytes.begin() + file.data_offset);
  EXPECT_EQ(decode(at_end).error(), "sensor data is cut short");
  // The directory still holds the old offset, which now points past the end. That is reported
  // differently from an offset that is valid but has no data behind it.
  Bytes beyond(file.bytes.begin(), file.bytes.begin() + file.data_offset - 1);
  EXPECT_EQ(decode(beyond).error(), "sensor data lies outside the file");

  // 90 % of the nominal 16 bytes per 14 pixels still decodes.
  const std::size_t nominal = (112 * 64 / 14) * 144 / 10;
  // 512 groups at 14.4 bytes come to 7372.8, cut to 7372 by the integer division. That many bytes
  // must pass and 7371 must fail, so the decoder's limit has to round down too.
  Bytes ninety(file.bytes.begin(), file.bytes.begin() + file.data_offset + nominal);
  EXPECT_TRUE(decode(ninety));
  Bytes less(file.bytes.begin(), file.bytes.begin() + file.data_offset + nominal - 1);
  EXPECT_EQ(decode(less).error(), "sensor data is cut short");

  // A width that is no multiple of 14 decodes too.
  const auto odd = decode(testkit::write_rw2(base(130, 64)).bytes);
  // Each row of 130 is 9 full groups and a short one of 4 pixels.
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(odd->width, 130u);

  // Tag 280 at 0 falls back to the strip offset.
  auto strip = base();
  strip.offset_in_tag_280 = false;
  EXPECT_EQ(message_of(strip), "decoded");
}

TEST(Rw2, LevelsAndModelMatrices) {
  testkit::TiffWriter t(true, 85);
  // Every directory gets a writer of its own, while t only makes the entries.
  auto ifd_of = [&](std::vector<testkit::TiffEntry> e) {
    testkit::TiffWriter w(true, 85);
    w.set_first_ifd(w.add_ifd(e));
    return w.finish();
  };
  struct Levels {
    std::vector<std::uint16_t> limits;
    std::optional<std::uint32_t> white;
  };
  // In these cases the expected level is the smallest limit once those of 1000 or less are left
  // out: 4095, 4000 and 900 give 4000. When none remains, there is no white level.
  for (const auto& c : std::vector<Levels>{{{4095, 4000, 900}, 4000}, {{800, 900, 1000}, std::nullopt}, {{900, 16383, 4095}, 4095}}) {
    const Bytes f = ifd_of({t.shorts(14, {c.limits[0]}), t.shorts(15, {c.limits[1]}), t.shorts(16, {c.limits[2]})});
    TiffView v{f, true};
    EXPECT_EQ(panasonic_white_level(v, *read_ifd(v, v.u32(4).value())), c.white);
  }
  {
    // Tag 28 holds 100 and is expected back as 115, an offset of 15. Tag 29 is absent and tag 30
    // has no values, and both must give 143.
    const Bytes f = ifd_of({t.shorts(28, {100}), t.shorts(30, {})});
    TiffView v{f, true};
    const auto black = panasonic_black_levels(v, *read_ifd(v, v.u32(4).value()));
    EXPECT_EQ(black, (std::array<float, 3>{115, 143, 143}));
  }
  // Case and surrounding spaces must not matter, but DMC-G7X must not match as a longer DMC-G7. An
  // empty second value expects the generic matrix. Its first coefficient equals that of the
  // DMC-FZH1, so only the generic flag tells those two apart.
  const std::pair<const char*, std::optional<double>> models[] = {
      {"DMC-G70", 0.7610}, {"dmc-g70", 0.7610}, {" DMC-G7 ", 0.7610}, {"DMC-FZH1", 0.7386},
      {"DMC-LX100", 0.8844}, {"DMC-G7X", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [name, first] : models) {
    const auto m = panasonic_matrix_for_model(name);
    EXPECT_EQ(m.generic, !first) << name;
    EXPECT_DOUBLE_EQ(m.xyz_to_camera[0], first.value_or(0.7386)) << name;
  }
}

TEST(Rw2, LensRecordValidity) {
  // a = d8, b = d4, c = d11, scale = 1 / (1 + d5); flag in the low nibble of byte 14.
  auto record = [](double a, double b, double c, double d5, std::uint8_t flag) {
    std::vector<std::int16_t> d(16, 0);
    // Parameters are stored in steps of 1/32768: -0.05 becomes -1638, which reads back as
    // -0.049988. That is why the checks below allow 1e-4.
    d[8] = static_cast<std::int16_t>(std::lround(a * 32768));
    d[4] = static_cast<std::int16_t>(std::lround(b * 32768));
    d[11] = static_cast<std::int16_t>(std::lround(c * 32768));
    d[5] = static_cast<std::int16_t>(std::lround(d5 * 32768));
    return testkit::panasonic_lens_record(d, flag);
  };
  const auto good = panasonic_distortion(300, 400, record(-0.05, 0.01, 0.0, 0.02, 1));
  ASSERT_TRUE(good);
  // Half the diagonal: 300 x 400 has a diagonal of 500.
  EXPECT_FLOAT_EQ(good->radius, 250.0f);
  EXPECT_NEAR(good->a, -0.05f, 1e-4);
  EXPECT_NEAR(good->scale, 1.0f / 1.02f, 1e-4);
  const std::pair<const char*, Bytes> bad[] = {
      {"flag 2", record(-0.05, 0.01, 0.0, 0.02, 2)},
      {"scale 2 or more", record(-0.05, 0.01, 0.0, -0.5, 1)},
      {"sum near zero", record(0.004, 0.004, 0.0, 0.0, 1)},
      {"polynomial turns back", record(-0.3, 0.0, 0.0, 0.0, 1)},
  };
  for (const auto& [name, bytes] : bad) EXPECT_FALSE(panasonic_distortion(300, 400, bytes)) << name;
  // Sixteen two-byte parameters take 32 bytes, so 31 is one short. The temporary record lives
  // until the end of the full expression, which keeps the span valid during the call.
  EXPECT_FALSE(panasonic_distortion(300, 400, ByteSpan(good ? record(-0.05, 0.01, 0, 0.02, 1) : Bytes{}).first(31)));
}

TEST(Rw2, CameraFrameAndLensTravelWithTheUprightPicture) {
  auto o = base(140, 96);
  o.top = 4;
  o.left = 6;
  // These are sensor coordinates, borders included. Taking off the left border 6 and the top
  // border 4 puts the frame at (10, 6), and its size is 130 - 16 = 114 by 90 - 10 = 80.
  o.crop = std::vector<std::uint32_t>{10, 16, 90, 130};  // top, left, bottom, right
  std::vector<std::int16_t> d(16, 0);
  d[8] = -1638;  // a = -0.05
  o.lens = testkit::panasonic_lens_record(d, 1);
  o.orientation = 6;
  const auto img = decode(testkit::write_rw2(o).bytes);
  ASSERT_TRUE(img) << img.error();
  // 134 x 92 active, turned to portrait.
  EXPECT_EQ(img->width, 92u);
  EXPECT_EQ(img->height, 134u);
  ASSERT_TRUE(img->lens);
  // The radius is half the diagonal of the active area, about 81.27, and a quarter turn leaves it
  // unchanged.
  EXPECT_NEAR(img->lens->radius, std::sqrt(134.0f * 134 + 92 * 92) / 2, 1e-3);
  ASSERT_TRUE(img->camera_frame);
  // Frame (10, 6, 114, 80) before turning; a quarter turn clockwise swaps it.
  EXPECT_EQ(img->camera_frame->width, 80u);
  EXPECT_EQ(img->camera_frame->height, 114u);

  struct Crop {
    const char* name;
    std::vector<std::uint32_t> crop;
  };
  const Crop none[] = {
      {"exactly the output", {4, 6, 96, 140}},
      {"16 wide", {10, 16, 90, 32}},
      {"above the active area", {3, 16, 90, 130}},
      {"past the output", {10, 16, 97, 130}},
  };
  // An unusable crop, or one that equals the whole output, costs only the camera frame: the
  // picture must still decode.
  for (const auto& c : none) {
    auto n = base(140, 96);
    n.top = 4;
    n.left = 6;
    n.crop = c.crop;
    const auto r = decode(testkit::write_rw2(n).bytes);
    ASSERT_TRUE(r) << c.name;
    EXPECT_FALSE(r->camera_frame) << c.name;
  }
}

TEST(Rw2, RealCameraHeader) {
  const auto read = testing::read_camera_file("panasonic-dmc-lx3-stripped.rw2");
  if (!read) GTEST_SKIP() << testing::camera_file_missing(testing::camera_file("panasonic-dmc-lx3-stripped.rw2"));
  const Bytes& file = *read;
  TiffView view{file, true};
  const auto ifd0 = read_ifd(view, view.u32(4).value());
  ASSERT_TRUE(ifd0);
  // As exiftool reads them: black levels 0 (+15), limits 4095, the lens
  // record's parameters 8, 4 and 11 with scale 1 and correction on.
  EXPECT_EQ(panasonic_black_levels(view, *ifd0), (std::array<float, 3>{15, 15, 15}));
  EXPECT_EQ(panasonic_white_level(view, *ifd0), 4095u);
  const auto entry = find_entry(ifd0->entries, 281);
  ASSERT_TRUE(entry);
  // The entry's count serves as a length in bytes here, which holds because the record is stored
  // as single bytes.
  const auto lens = panasonic_distortion(3648, 2736, view.slice(entry->value_pos, entry->count));
  ASSERT_TRUE(lens);
  // The three coefficients are 4050, 674 and -778 steps of 1/32768, which a float holds exactly.
  EXPECT_FLOAT_EQ(lens->a, 0.12359619140625f);
  EXPECT_FLOAT_EQ(lens->b, 0.02056884765625f);
  EXPECT_FLOAT_EQ(lens->c, -0.02374267578125f);
  EXPECT_FLOAT_EQ(lens->scale, 1.0f);
  EXPECT_FLOAT_EQ(lens->radius, 2280.0f);
  // The sensor data was stripped from this file.
  EXPECT_EQ(decode_rw2(view, *ifd0).error(), "sensor data is cut short");
}

}  // namespace
}  // namespace qm::raw
