/*
 * Checks the steps from sensor samples to a finished picture: splitting rows among threads,
 * demosaicing, the colour step, cropping and turning, and the conversion to half floats. Expected
 * values come from formulas written out per pixel, hand-worked tables, or a slower route that does
 * one step at a time. The combined routes, which cut, turn, convert and normalise as they go, are
 * held to the exact bits of those separate steps. Random inputs use fixed seeds, so a failure
 * repeats with the same data.
 */
#include "raw/develop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <random>
#include <set>

#include "raw/par_chunks.h"
#include "raw/sensor_levels.h"

namespace qm::raw {
namespace {

// Rows are divided rounding up: 1000 rows over 16 threads is 62.5, so a chunk takes 63. Fewer rows
// than processors means one row a thread, and an empty buffer still plans one thread.
TEST(ParChunks, PlanMatchesRowsAndProcessorLimit) {
  EXPECT_EQ(plan_chunks(3, 16).threads, 3u);
  EXPECT_EQ(plan_chunks(3, 16).rows_per_chunk, 1u);
  EXPECT_EQ(plan_chunks(1000, 16).threads, 16u);
  EXPECT_EQ(plan_chunks(1000, 16).rows_per_chunk, 63u);
  EXPECT_EQ(plan_chunks(0, 16).threads, 1u);
}

// The buffer starts at -1, so a row nobody writes shows up. Each chunk works out its global
// position from c * rows, so `rows` must be the planned 63 even in the short last chunk: chunk 15
// starts at row 945 and holds the remaining 55.
TEST(ParChunks, EveryRowIsWrittenOnceByTheChunkThatOwnsIt) {
  std::vector<int> buffer(1000 * 3, -1);
  std::atomic<int> chunks{0};
  // One slot a chunk, so the workers write here without a lock.
  std::vector<std::size_t> lengths(16, 0);
  par_chunks(std::span<int>(buffer), 3, [&](std::span<int> chunk, std::size_t c, std::size_t rows) {
    ++chunks;
    lengths[c] = chunk.size() / 3;
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<int>(c * rows * 3 + i);
  }, 16);
  EXPECT_EQ(chunks.load(), 16);
  EXPECT_EQ(lengths[0], 63u);
  EXPECT_EQ(lengths[15], 55u);
  for (std::size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], static_cast<int>(i));
}

// An exception that leaves a std::thread's function ends the process, so the worker's failure has
// to be carried to the calling thread and keep its type. Ten rows over four threads make chunks of
// 3, 3, 3 and 1, so chunk 2 does exist.
TEST(ParChunks, AWorkerFailureFailsTheStageAfterAllFinish) {
  std::vector<int> buffer(100, 0);
  EXPECT_THROW(par_chunks(std::span<int>(buffer), 10, [](std::span<int> chunk, std::size_t c, std::size_t) {
    if (c == 2) throw std::runtime_error("worker failed");
    for (int& v : chunk) v = 1;
  }, 4), std::runtime_error);
}

// Colours of the repeating 2 x 2 square, row by row: 0 is red, 1 green, 2 blue, the same numbers
// as the output channels.
constexpr CfaPattern RGGB{{0, 1, 1, 2}};

// The 3 x 100 plane has its full 300 values, so it is the width of 3 that is refused; the 4 x 4
// one is a single value short. Both give the same message. A layout needs its greens on a diagonal
// and also both other colours: {0, 1, 1, 0} has the diagonal but no blue.
TEST(Demosaic, SizeAndLayoutChecks) {
  std::vector<float> small(300, 0.5f);
  auto r = demosaic(small, 3, 100, RGGB);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "sensor data is too small");
  r = demosaic(std::vector<float>(15, 0.5f), 4, 4, RGGB);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "sensor data is too small");
  r = demosaic(std::vector<float>(16, 0.5f), 4, 4, CfaPattern{{1, 1, 0, 2}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unsupported sensor colour layout");
  for (CfaPattern p : {CfaPattern{{0, 1, 1, 2}}, CfaPattern{{2, 1, 1, 0}}, CfaPattern{{1, 0, 2, 1}},
                       CfaPattern{{1, 2, 0, 1}}})
    EXPECT_TRUE(demosaic(std::vector<float>(16, 0.5f), 4, 4, p)) << int(p.p[0]) << int(p.p[1]);
  EXPECT_FALSE(CfaPattern({0, 1, 1, 0}).supported());
}

// Exact equality holds because green is clamped between its neighbours: the weighted mean may
// round, but with four neighbours at 0.37 the clamp returns 0.37. The colour differences are then
// zero. The odd sizes end the rows and columns on a different filter phase than an even size
// would.
TEST(Demosaic, FlatPlaneStaysFlatEverywhereIncludingBorders) {
  for (CfaPattern p : {CfaPattern{{0, 1, 1, 2}}, CfaPattern{{1, 2, 0, 1}}}) {
    const auto rgb = demosaic(std::vector<float>(7 * 5, 0.37f), 7, 5, p);
    ASSERT_TRUE(rgb);
    for (float v : *rgb) ASSERT_EQ(v, 0.37f);
  }
}

// The development formulas written out for one pixel, to check a non-flat picture
// value for value (mirror included).
float reference_green(const std::vector<float>& C, int W, int H, CfaPattern p, int x, int y) {
  // Mirrors about the edge pixel without repeating it: with n = 9, -1 becomes 1, 9 becomes 7 and
  // 10 becomes 6. The distance moved is even, so the mirrored pixel has the filter colour the
  // missing one would have had. Repeating the edge would mix colours.
  auto m = [](int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); };
  auto c = [&](int xx, int yy) { return C[m(yy, H) * W + m(xx, W)]; };
  if (p.at(x, y) == 1) return c(x, y);
  const float l = c(x - 1, y), r = c(x + 1, y), u = c(x, y - 1), d = c(x, y + 1);
  // Pixels two steps away carry this site's own colour, so dh and dv measure how that colour bends
  // along the row and the column.
  const float dh = 2.0f * c(x, y) - c(x - 2, y) - c(x + 2, y), dv = 2.0f * c(x, y) - c(x, y - 2) - c(x, y + 2);
  const float gh = std::fabs(dh) + std::fabs(l - r), gv = std::fabs(dv) + std::fabs(u - d);
  // The direction with less change gets far more weight. With the own colour flat, l = r = 0.5, u
  // = 0.2 and d = 0.6, gh is 0 and gv is 0.4, so wh is about 1,000,000 against 6.25 and the result
  // is practically the row's 0.5. The small constant keeps a flat direction from dividing by zero.
  const float wh = 1.0f / (gh * gh + 0.000001f), wv = 1.0f / (gv * gv + 0.000001f);
  const float eh = dh * 0.25f + (l + r) * 0.5f, ev = dv * 0.25f + (u + d) * 0.5f;
  const float g = (ev * wv + eh * wh) / (wv + wh);
  // Keeps the correction from overshooting. A lone bright site of 1.0, with 0 two steps away and
  // greens of 0.5 around it, gives dh = 2 and an estimate of 1.0; the clamp brings it back to 0.5.
  return std::clamp(g, std::min({l, r, u, d}), std::max({l, r, u, d}));
}

// The comparisons are exact, so the grouping of the sums matters: adding the same terms in another
// order can change the last bit and fail the test.
TEST(Demosaic, GreenAndColourDifferencesFollowTheFormulas) {
  const int W = 9, H = 6;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(0.0f, 1.2f);
  std::vector<float> C(W * H);
  for (float& v : C) v = dist(rng);
  const auto rgb = demosaic(C, W, H, RGGB);
  ASSERT_TRUE(rgb);
  // Green is worked out for the whole plane first, because the colour differences below read it at
  // neighbouring pixels.
  std::vector<float> G(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) G[y * W + x] = reference_green(C, W, H, RGGB, x, y);
  auto m = [](int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); };
  // Raw value minus green at a site, mirrored like the samples. It is zero on green sites and
  // elsewhere belongs to the one colour that site recorded.
  auto D = [&](int x, int y) { int i = m(y, H) * W + m(x, W); return C[i] - G[i]; };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float* px = &(*rgb)[3 * (y * W + x)];
      const float g = G[y * W + x];
      EXPECT_EQ(px[1], std::max(g, 0.0f));
      const int colour = RGGB.at(x, y);
      if (colour == 1) {
        // Beside a green pixel one colour lies left and right and the other above and below; 2 - k
        // swaps red and blue. At (1, 0) the row gives k = 0, red, so blue comes from the column.
        const int k = RGGB.at(x + 1, y);
        EXPECT_EQ(px[k], std::max(0.0f, g + (D(x + 1, y) + D(x - 1, y)) * 0.5f)) << x << "," << y;
        EXPECT_EQ(px[2 - k], std::max(0.0f, g + (D(x, y + 1) + D(x, y - 1)) * 0.5f)) << x << "," << y;
      } else {
        EXPECT_EQ(px[colour], C[y * W + x]);
        // The colour missing at a red or blue site lies on its four diagonals: red at (0, 0) has
        // blue at (1, 1).
        const float other = g + (D(x - 1, y - 1) + D(x + 1, y - 1) + D(x - 1, y + 1) + D(x + 1, y + 1)) * 0.25f;
        EXPECT_EQ(px[2 - colour], std::max(0.0f, other)) << x << "," << y;
      }
    }
}

// Cutting and turning as the pixels are written gives, in both forms, the
// bits of demosaicing first and cropping, turning and converting afterwards.
TEST(DevelopBayer, PlacementEqualsCropThenTurn) {
  const std::size_t W = 37, H = 23;
  std::mt19937 rng(5);
  std::vector<float> plane(W * H);
  for (float& v : plane) v = static_cast<float>(rng() % 1000) / 900.0f;  // some past the highlight knee
  std::array<float, 3> wb = {2.0f, 1.0f, 1.5f};
  const std::vector<double> m = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
  const ColourStep colour = prepare_colour(wb, m, 1.5f);
  const CfaPattern pattern{{1, 2, 0, 1}};
  const auto full = demosaic(plane, W, H, pattern, &colour);
  ASSERT_TRUE(full);
  // The second crop starts at an odd column, so its corner has another filter colour than the
  // plane's, and real pixels beyond its edges must still feed the interpolation instead of
  // mirrored ones. Orientations 0 and 9 lie outside the EXIF range and count as upright.
  for (const FrameRect crop : {FrameRect{0, 0, W, H}, FrameRect{3, 2, 29, 17}})
    for (std::uint32_t o = 0; o <= 9; ++o) {
      // The expected picture is cut from the fully demosaiced and coloured plane, then turned, one
      // step at a time.
      DevelopedImage want;
      want.width = crop.width;
      want.height = crop.height;
      for (std::size_t y = 0; y < crop.height; ++y)
        want.pixels.insert(want.pixels.end(), full->begin() + 3 * ((crop.y + y) * W + crop.x),
                           full->begin() + 3 * ((crop.y + y) * W + crop.x + crop.width));
      want = apply_orientation(std::move(want), o);
      DevelopedImage as_float, as_half;
      ASSERT_TRUE(develop_bayer(plane, W, H, pattern, colour, {crop, o}, PixelForm::Float, as_float));
      ASSERT_TRUE(develop_bayer(plane, W, H, pattern, colour, {crop, o}, PixelForm::Half, as_half));
      EXPECT_EQ(as_float.width, want.width) << o;
      EXPECT_EQ(as_float.height, want.height) << o;
      EXPECT_EQ(as_half.width, want.width) << o;
      EXPECT_EQ(as_float.pixels, want.pixels) << "orientation " << o << ", crop x " << crop.x;
      const auto halves = to_half_floats(want.pixels, want.width);
      EXPECT_TRUE(std::equal(as_half.halves.begin(), as_half.halves.end(), halves.begin(), halves.end()))
          << "orientation " << o << ", crop x " << crop.x;
    }
  // Columns 10 to 39 do not fit a width of 37; such a crop is refused, not trimmed.
  DevelopedImage outside;
  EXPECT_FALSE(develop_bayer(plane, W, H, pattern, colour, {{10, 0, 30, H}, 1}, PixelForm::Half, outside));
}

// Normalising rows as the workers reach them gives the bits of normalising
// the whole plane first: at the mirrored top and bottom rows, with one row a
// worker, with an area away from the grid's corner, a crop and a turn, and
// with levels in either precision.
TEST(DevelopBayer, RowsNormalisedOnTheWayEqualANormalisedPlane) {
  // `area` is in the grid's pixels and `crop` in the area's, so the two offsets add up. `exact`
  // chooses the double-precision level lists over the float ones.
  struct Case {
    const char* name;
    std::size_t grid_w, grid_h;
    FrameRect area;
    FrameRect crop;  // in the area's pixels
    std::uint32_t orientation;
    bool exact;
  };
  const Case cases[] = {
      {"whole grid", 37, 23, {0, 0, 37, 23}, {0, 0, 37, 23}, 1, false},
      {"a row a worker", 12, 5, {0, 0, 12, 5}, {0, 0, 12, 5}, 1, true},
      {"area, crop and turn", 70, 41, {6, 3, 58, 34}, {4, 2, 47, 29}, 6, false},
      {"measured levels, turned", 53, 30, {3, 1, 48, 28}, {0, 0, 48, 28}, 3, true},
  };
  std::mt19937 rng(11);
  std::array<float, 3> wb = {2.0f, 1.0f, 1.5f};
  const std::vector<double> m = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
  const ColourStep colour = prepare_colour(wb, m, 1.25f);
  const CfaPattern pattern{{1, 2, 0, 1}};
  for (const Case& c : cases) {
    std::vector<std::uint16_t> grid(c.grid_w * c.grid_h);
    for (auto& v : grid) v = static_cast<std::uint16_t>(rng() % 4400);  // some below black, some past white
    SensorLevels levels;
    // Four different blacks, 200.5, 203.75, 207 and 210.25, in a 2 x 2 pattern, so reading a level
    // at the wrong row or column phase changes the result. Each divisor is 4000 minus its black.
    levels.rows = 2;
    levels.period = 2;
    for (std::size_t k = 0; k < 4; ++k) {
      const double black = 200.5 + 3.25 * static_cast<double>(k);
      if (c.exact) {
        levels.exact_black.push_back(black);
        levels.exact_divisor.push_back(4000.0 - black);
      } else {
        levels.black.push_back(static_cast<float>(black));
        levels.divisor.push_back(static_cast<float>(4000.0 - black));
      }
    }
    // The reference route: the whole area is normalised into a plane before any developing, while
    // `rows` does it on request from the same grid.
    std::vector<float> plane(c.area.width * c.area.height);
    normalise_samples(grid.data(), c.grid_w, c.area, 1, levels, plane);
    const RowNormaliser rows(grid.data(), c.grid_w, c.area, 1, levels);
    const Placement place{c.crop, c.orientation};
    for (const PixelForm form : {PixelForm::Float, PixelForm::Half}) {
      DevelopedImage want, got;
      ASSERT_TRUE(develop_bayer(plane, c.area.width, c.area.height, pattern, colour, place, form, want)) << c.name;
      ASSERT_TRUE(develop_bayer(rows, c.area.height, pattern, colour, place, form, got)) << c.name;
      EXPECT_EQ(got.width, want.width) << c.name;
      EXPECT_EQ(got.height, want.height) << c.name;
      EXPECT_EQ(got.pixels, want.pixels) << c.name;
      EXPECT_TRUE(std::equal(got.halves.begin(), got.halves.end(), want.halves.begin(), want.halves.end())) << c.name;
      // The odd steps of 3 and 5 visit even and odd rows and columns, so the samples checked cover
      // each of the four level positions.
      for (std::size_t y = 0; y < c.area.height; y += 3)
        for (std::size_t x = 0; x < c.area.width; x += 5)
          ASSERT_EQ(rows.value(x, y), plane[y * c.area.width + x]) << c.name << " " << x << "," << y;
    }
  }
  DevelopedImage outside;
  std::vector<std::uint16_t> grid(16 * 8, 1000);
  SensorLevels flat;
  flat.black = {0};
  flat.divisor = {4000};
  const RowNormaliser rows(grid.data(), 16, {0, 0, 16, 8}, 1, flat);
  // The first crop needs 4 + 16 = 20 columns of the 16 there are. The second fits its three rows,
  // so there it is the height itself that is too small.
  EXPECT_FALSE(develop_bayer(rows, 8, pattern, colour, {{4, 0, 16, 8}, 1}, PixelForm::Half, outside));
  EXPECT_FALSE(develop_bayer(rows, 3, pattern, colour, {{0, 0, 16, 3}, 1}, PixelForm::Half, outside));
}

// Half floats handed out a band of rows at a time (from every worker, in no
// order) are the whole picture's, row for row, under every turn: sideways
// ones make each band from a band of sensor columns. The picture is large
// enough for each worker to hand out several bands either way.
TEST(DevelopBayer, RowsHandedOutInBandsAreTheWholePicture) {
  const std::size_t W = 4002, H = 1001;
  std::mt19937 rng(5);
  std::vector<std::uint16_t> grid(W * H);
  for (auto& v : grid) v = static_cast<std::uint16_t>(rng() % 4400);
  SensorLevels levels;
  levels.black = {200};
  levels.divisor = {3800};
  const RowNormaliser rows(grid.data(), W, {0, 0, W, H}, 1, levels);
  std::array<float, 3> wb = {2.0f, 1.0f, 1.5f};
  const ColourStep colour = prepare_colour(wb, {}, 1.0f);
  const CfaPattern pattern{{0, 1, 1, 2}};
  const FrameRect crop{3, 2, 3990, 997};
  for (std::uint32_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const Placement place{crop, o};
    DevelopedImage want, got;
    ASSERT_TRUE(develop_bayer(rows, H, pattern, colour, place, PixelForm::Half, want));
    std::mutex lock;
    // `laid` is the picture put together from the bands and `seen` counts the deliveries of each
    // output row.
    std::vector<std::uint16_t> laid(want.halves.size());
    std::vector<int> seen(want.height, 0);
    std::size_t bands = 0;
    // Called from several workers at once, so the lock covers the counters as well as the copy.
    // `first` counts rows of the turned picture, not of the sensor.
    const HalfRowSink sink = [&](std::size_t first, std::size_t count, std::size_t width,
                                 std::span<const std::uint16_t> halves) -> Status {
      std::lock_guard guard(lock);
      ++bands;
      EXPECT_EQ(width, want.width);
      EXPECT_EQ(halves.size(), count * width * 3);
      // The expectations above only record a failure and carry on, so a misplaced band has to be
      // turned away here before the copy could write past `laid`.
      if (first + count > want.height || halves.size() != count * want.width * 3) return fail("misplaced band");
      for (std::size_t r = first; r < first + count; ++r) ++seen[r];
      std::copy(halves.begin(), halves.end(), laid.begin() + std::ptrdiff_t(first * want.width * 3));
      return ok_status();
    };
    // The target holds the sink's address, so the sink has to outlive the call. Handed-out pixels
    // are not kept as well: `got` returns with its size set and no halves.
    ASSERT_TRUE(develop_bayer(rows, H, pattern, colour, place, PixelTarget{PixelForm::Half, &sink}, got));
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_TRUE(got.handed_out);
    EXPECT_TRUE(got.halves.empty());
    // There are no more workers than threads or rows, so a higher number of bands proves that one
    // of them delivered at least twice.
    EXPECT_GT(bands, std::min<std::size_t>(stage_thread_limit(), H));  // some worker handed out more than one band
    // Counting the rows seen exactly once catches both a missing row and a repeated one.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(want.height));
    EXPECT_TRUE(std::equal(laid.begin(), laid.end(), want.halves.begin(), want.halves.end()));
  }

  // The first failing band stops the development with its error.
  std::atomic<int> calls{0};
  // The atomic increment gives each call its own number, so exactly one call fails whichever
  // worker makes it.
  const HalfRowSink failing = [&](std::size_t, std::size_t, std::size_t, std::span<const std::uint16_t>) -> Status {
    return ++calls == 2 ? fail("disk full") : ok_status();
  };
  DevelopedImage stopped;
  const Status r = develop_bayer(rows, H, pattern, colour, {crop, 1}, PixelTarget{PixelForm::Half, &failing}, stopped);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "disk full");
  // With 8 workers the worst case is one good call, the failing one, and then one more from each
  // of the other 7 already busy with a band: 9 in all.
  EXPECT_LE(calls.load(), int(stage_thread_limit()) + 1);  // every worker stops at its next band
}

// Too few values, zeros and linearly dependent rows cannot be inverted, so each falls back to the
// identity itself and can be compared exactly. The last matrix is really computed and needs a
// tolerance.
TEST(CameraToSrgb, DegenerateMatricesGiveIdentity) {
  const Matrix3f id = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  EXPECT_EQ(camera_to_srgb(std::vector<double>(7, 1.0)), id);
  EXPECT_EQ(camera_to_srgb(std::vector<double>(9, 0.0)), id);
  EXPECT_EQ(camera_to_srgb(std::vector<double>{1, 1, 1, 1, 1, 1, 2, 2, 2}), id);  // singular rows
  // The XYZ-to-sRGB matrix itself (inverse of S) maps sRGB to sRGB: identity up to rounding.
  const std::vector<double> xyz_to_srgb = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                           0.0415560, 0.0556434,  -0.2040259, 1.0572252};
  const Matrix3f k = camera_to_srgb(xyz_to_srgb);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(k[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
}

// With each row summing to 1, an equal triple (v, v, v) comes out as (v, v, v), so neutral greys
// get no tint.
TEST(CameraToSrgb, RowsAreNormalisedSoWhiteStaysWhite) {
  const std::vector<double> m = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
  const Matrix3f k = camera_to_srgb(m);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(k[i][0] + k[i][1] + k[i][2], 1.0f, 1e-5f);
}

// The seven-value matrix falls back to the identity and the gain is 1, which leaves only the
// balance and the highlight blend to see. The balance is scaled in place so that green is 1: {4,
// 2, 3} becomes {2, 1, 1.5}.
TEST(ApplyColour, WhiteBalanceNormalisationAndHighlightBlend) {
  struct Case { std::array<float, 3> wb, expect_wb; std::array<float, 3> in, out; };
  const Case cases[] = {
      {{1, 1, 1}, {1, 1, 1}, {0.2f, 0.5f, 0.9f}, {0.2f, 0.5f, 0.9f}},        // unchanged up to 0.9
      {{2, 1, 1.5f}, {2, 1, 1.5f}, {0.1f, 0.2f, 0.3f}, {0.2f, 0.2f, 0.45f}},
      {{4, 2, 3}, {2, 1, 1.5f}, {0.1f, 0.2f, 0.3f}, {0.2f, 0.2f, 0.45f}},
      {{2, 1, 1}, {2, 1, 1}, {1.0f, 0.5f, 0.2f}, {2.0f, 2.0f, 2.0f}},         // at white: neutral grey of the largest
      {{1, 1, 1}, {1, 1, 1}, {-0.5f, 0.2f, 0.3f}, {0.0f, 0.2f, 0.3f}},        // negatives become 0
      {{1, 1, 1}, {1, 1, 1}, {0.1f, 0.2f, NAN}, {0.0f, 0.0f, 0.0f}},          // NaN reaches every channel: all 0
  };
  for (const Case& c : cases) {
    std::array<float, 3> wb = c.wb;
    std::vector<float> px(c.in.begin(), c.in.end());
    apply_colour(px, 3, wb, std::vector<double>(7, 0.0), 1.0f);
    EXPECT_EQ(wb, c.expect_wb);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(px[i], c.out[i]) << i;
  }
}

// The blend is steered by the largest value before balancing, 0.95, not by the balanced 1.9.
// Halfway from 0.9 to 1, t and s are both 0.5, so green moves from 0.5 halfway to 1.9, giving 1.2,
// and the gain, applied last, makes it 2.4.
TEST(ApplyColour, BlendIsPartialBetweenPointNineAndWhite) {
  std::array<float, 3> wb = {2, 1, 1};
  std::vector<float> px = {0.95f, 0.5f, 0.2f};
  apply_colour(px, 3, wb, {}, 2.0f);
  const float t = (0.95f - 0.9f) / 0.1f, s = t * t * (3.0f - 2.0f * t);
  const float mx = 1.9f;
  EXPECT_FLOAT_EQ(px[0], (1.9f + (mx - 1.9f) * s) * 2.0f);
  EXPECT_FLOAT_EQ(px[1], (0.5f + (mx - 0.5f) * s) * 2.0f);
  EXPECT_FLOAT_EQ(px[2], (0.2f + (mx - 0.2f) * s) * 2.0f);
}

// Each value names its pixel and channel, pixel 7 holding 7, 7.25 and 7.5, so a misplaced pixel or
// swapped channel cannot go unnoticed. The frame, lens and flag are set to something other than
// their defaults so that losing them shows too.
DevelopedImage numbered(std::size_t w, std::size_t h) {
  DevelopedImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(3 * w * h);
  for (std::size_t i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) img.pixels[3 * i + c] = static_cast<float>(i) + c * 0.25f;
  img.camera_frame = FrameRect{1, 2, 3, 1};
  img.lens = LensRecord{1, 2, 3, 4, 5};
  img.generic_profile = true;
  return img;
}

TEST(ApplyOrientation, EveryOrientationMovesPixelsAndFrame) {
  const std::size_t W = 5, H = 4;
  // `src` maps an output position back to the source pixel it must come from. For orientation 6
  // the output corner (0, 0) reads (0, 3), and the frame's row 2 becomes column 4 - 1 - 2 = 1,
  // with its width and height exchanged.
  struct Case { std::uint32_t o; std::size_t ow, oh; FrameRect frame; std::function<std::pair<std::size_t, std::size_t>(std::size_t, std::size_t)> src; };
  // frame (1, 2, 3, 1): t = 5 - 1 - 3 = 1, u = 4 - 2 - 1 = 1
  const Case cases[] = {
      {2, 5, 4, {1, 2, 3, 1}, [&](auto X, auto Y) { return std::pair{W - 1 - X, Y}; }},
      {3, 5, 4, {1, 1, 3, 1}, [&](auto X, auto Y) { return std::pair{W - 1 - X, H - 1 - Y}; }},
      {4, 5, 4, {1, 1, 3, 1}, [&](auto X, auto Y) { return std::pair{X, H - 1 - Y}; }},
      {5, 4, 5, {2, 1, 1, 3}, [&](auto X, auto Y) { return std::pair{Y, X}; }},
      {6, 4, 5, {1, 1, 1, 3}, [&](auto X, auto Y) { return std::pair{Y, H - 1 - X}; }},
      {7, 4, 5, {1, 1, 1, 3}, [&](auto X, auto Y) { return std::pair{W - 1 - Y, H - 1 - X}; }},
      {8, 4, 5, {2, 1, 1, 3}, [&](auto X, auto Y) { return std::pair{W - 1 - Y, X}; }},
  };
  const DevelopedImage src = numbered(W, H);
  for (const Case& c : cases) {
    const DevelopedImage out = apply_orientation(src, c.o);
    ASSERT_EQ(out.width, c.ow) << c.o;
    ASSERT_EQ(out.height, c.oh);
    EXPECT_EQ(out.camera_frame, c.frame) << c.o;
    EXPECT_EQ(out.lens, src.lens);
    EXPECT_TRUE(out.generic_profile);
    for (std::size_t Y = 0; Y < c.oh; ++Y)
      for (std::size_t X = 0; X < c.ow; ++X) {
        auto [sx, sy] = c.src(X, Y);
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(out.pixels[3 * (Y * c.ow + X) + ch], src.pixels[3 * (sy * W + sx) + ch]) << c.o;
      }
  }
  // Values outside 2 to 8 leave both the pixels and the frame as they are.
  for (std::uint32_t o : {0u, 1u, 9u}) {
    const DevelopedImage same = apply_orientation(src, o);
    EXPECT_EQ(same.pixels, src.pixels);
    EXPECT_EQ(same.camera_frame, src.camera_frame);
  }
}

// Uses a picture far from square, where mixing up width and height would land elsewhere: the
// marked pixel is column 0 of the last row, 399, and its new column is 399 - 399 = 0.
TEST(ApplyOrientation, SixOnALandscapeSensorPutsTheBottomLeftCornerFirst) {
  DevelopedImage img;
  img.width = 600;
  img.height = 400;
  img.pixels.assign(3 * 600 * 400, 0.0f);
  img.pixels[3 * (399 * 600 + 0)] = 7.0f;
  const auto out = apply_orientation(std::move(img), 6);
  EXPECT_EQ(out.width, 400u);
  EXPECT_EQ(out.height, 600u);
  EXPECT_EQ(out.pixels[0], 7.0f);
}

// 0x5400 is the half for 64, the ceiling that larger values and NaN are given.
TEST(HalfFloats, ClampsAt64AndRoundsToNearestEven) {
  EXPECT_EQ(float_to_half(100.0f), 0x5400);
  EXPECT_EQ(float_to_half(64.0f), 0x5400);
  EXPECT_EQ(float_to_half(1.0f), 0x3C00);
  EXPECT_EQ(float_to_half(0.0f), 0x0000);
  EXPECT_EQ(float_to_half(NAN), 0x5400);
  // 1 + 2^-11 lies halfway between 1 and the next half: ties go to even (1.0).
  EXPECT_EQ(float_to_half(1.0f + 0x1p-11f), 0x3C00);
  // Halfway between 0x3C01 and 0x3C02, so this tie goes up to the even pattern, where the one
  // before went down.
  EXPECT_EQ(float_to_half(1.0f + 3 * 0x1p-11f), 0x3C02);
  EXPECT_EQ(float_to_half(0x1p-24f), 0x0001);  // smallest subnormal
  EXPECT_EQ(float_to_half(0x1p-25f), 0x0000);  // halfway to it: even is zero
  EXPECT_EQ(float_to_half(0x1.8p-24f), 0x0002);
}

// The whole-picture conversion gives float_to_half's bits for every value:
// a spread of bit patterns over all exponents, both signs, and the edges.
TEST(HalfFloats, PictureConversionMatchesTheSingleValue) {
  std::vector<float> values = {0.0f, -0.0f, 64.0f, 65.0f, -65536.0f, -70000.0f, 0x1p-24f, 0x1p-25f, 0x1.8p-24f,
                               0x1p-14f, 0x1.ffcp-15f, 65504.0f, -65520.0f, INFINITY, -INFINITY, NAN, -NAN};
  // The counter is 64 bits wide because a 32-bit one could never exceed the limit and the loop
  // would not end.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) values.push_back(std::bit_cast<float>(std::uint32_t(bits)));
  // The conversion takes pixels of three values, so the list is cut to a multiple of three; of its
  // 65,569 values only the last is dropped.
  values.resize(values.size() / 3 * 3);
  const auto halves = to_half_floats(values, values.size() / 3);
  ASSERT_EQ(halves.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(halves[i], float_to_half(values[i])) << std::hex << std::bit_cast<std::uint32_t>(values[i]);
}

// Exact value of a finite, non-negative half. 0x3C00 has e = 15 and m = 0, so it is 1024 * 2^-10 =
// 1; with e = 0 there is no implied leading bit. The sign is ignored and e = 31 is not treated as
// infinity, so callers stay at or below 0x7BFF.
double half_value(std::uint16_t h) {
  const int e = (h >> 10) & 0x1F, m = h & 0x3FF;
  return e == 0 ? std::ldexp(m, -24) : std::ldexp(1024 + m, e - 25);
}

// The nearest half by search over all finite positive halves, ties to the even pattern.
std::uint16_t nearest_half(float v) {
  // Positive half patterns sort in the same order as their values, which is what lets the search
  // bisect on the bits. `v` must be neither negative nor NaN.
  std::uint16_t lo = 0, hi = 0x7BFF;
  while (lo < hi) {  // largest h with value <= v
    // Rounded up, since with hi = lo + 1 a midpoint rounded down would be lo again and the loop
    // would not advance.
    const std::uint16_t mid = static_cast<std::uint16_t>((lo + hi + 1) / 2);
    if (half_value(mid) <= v) lo = mid; else hi = static_cast<std::uint16_t>(mid - 1);
  }
  // The largest finite half, 65504, has no finite neighbour above it to compare with.
  if (lo == 0x7BFF) return lo;
  const double below = v - half_value(lo), above = half_value(lo + 1) - v;
  if (below < above) return lo;
  if (above < below) return static_cast<std::uint16_t>(lo + 1);
  return (lo & 1) ? static_cast<std::uint16_t>(lo + 1) : lo;
}

// Every one of the 65,536 patterns, at every offset within the lanes.
TEST(HalfFloats, ManyAtOnceGiveTheBitsOfOneAtATime) {
  // The seven extra entries wrap round to patterns 0 to 6, so the runs starting at 1 and 3 still
  // meet the patterns they skipped. Results are compared as bits because a NaN never equals itself
  // and -0 equals 0.
  std::vector<std::uint16_t> all(65536 + 7);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
  std::vector<float> out(all.size());
  for (std::size_t start : {0, 1, 3}) {
    halves_to_floats(all.data() + start, out.data(), all.size() - start);
    for (std::size_t i = start; i < all.size(); ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i - start]), std::bit_cast<std::uint32_t>(half_to_float(all[i])))
          << std::hex << all[i];
  }
}

TEST(HalfFloats, AgreeWithAnExactSearchOverTheWholeRange) {
  std::mt19937 rng(3);
  for (int i = 0; i < 300'000; ++i) {
    // Random bit patterns with the sign cleared spread over the exponents, so tiny values come up
    // as often as large ones. Those above 64 are skipped because the conversion clamps there and
    // the search does not.
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()) & 0x7FFFFFFFu);
    if (std::isnan(v) || v > 64.0f) continue;
    ASSERT_EQ(float_to_half(v), nearest_half(v)) << v;
  }
  for (std::uint32_t h = 0; h < 0x5400; ++h) {  // every half up to 64 and the midpoints between them
    const float exact = static_cast<float>(half_value(static_cast<std::uint16_t>(h)));
    ASSERT_EQ(float_to_half(exact), h);
    // A midpoint needs only one bit more than a half holds, so it is exact as a float and a true
    // tie.
    const float mid = static_cast<float>((half_value(static_cast<std::uint16_t>(h)) + half_value(static_cast<std::uint16_t>(h + 1))) / 2);
    ASSERT_EQ(float_to_half(mid), nearest_half(mid)) << h;
  }
  std::vector<float> px = {0.5f, 2.0f, 70.0f, 0.25f, 1.0f, 3.0f};
  const auto halves = to_half_floats(px, 1);
  EXPECT_EQ(std::vector<std::uint16_t>(halves.begin(), halves.end()),
            (std::vector<std::uint16_t>{0x3800, 0x4000, 0x5400, 0x3400, 0x3C00, 0x4200}));
}

}  // namespace
}  // namespace qm::raw
