// Gradient-weighted Bayer demosaicing: green first, weighted toward the
// direction with the smaller gradient, then red and blue from the colour
// differences to green. The arithmetic order is fixed so that results are
// the same on every machine (no fused multiply-add, see the build flags); the
// 4- and 8-lane kernels repeat the one-pixel arithmetic step for step.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>
#include <vector>

#include "raw/buffer.h"
#include "raw/colour_step.h"
#include "raw/develop.h"
#include "raw/lanes.h"
#include "raw/par_chunks.h"
#include "raw/sensor_levels.h"

namespace qm::raw {

bool CfaPattern::supported() const {
  const auto rb = [](std::uint8_t a, std::uint8_t b) { return (a == 0 && b == 2) || (a == 2 && b == 0); };
  return (p[0] == 1 && p[3] == 1 && rb(p[1], p[2])) || (p[1] == 1 && p[2] == 1 && rb(p[0], p[3]));
}

namespace {

// Mirror without repeating the edge: -1 -> 1, n -> n - 2.
inline std::size_t mirror(std::ptrdiff_t i, std::ptrdiff_t n) {
  if (i < 0) return static_cast<std::size_t>(-i);
  if (i >= n) return static_cast<std::size_t>(2 * n - 2 - i);
  return static_cast<std::size_t>(i);
}

inline float at_least_zero(float v) { return v > 0.0f ? v : 0.0f; }

// min and max that ignore a NaN operand (std::min and std::max do not).
inline float min_of(float a, float b) { return (b < a || a != a) ? b : a; }
inline float max_of(float a, float b) { return (b > a || a != a) ? b : a; }

// Green at a red or blue site from its neighbours; n(dx, dy) is the sensor
// value dx columns and dy rows away.
template <class N>
[[gnu::always_inline]] inline float green_at(float c0, N n) {
  const float l = n(-1, 0), rr = n(1, 0), u = n(0, -1), d = n(0, 1);
  const float dh = 2.0f * c0 - n(-2, 0) - n(2, 0);
  const float dv = 2.0f * c0 - n(0, -2) - n(0, 2);
  const float gh = std::fabs(dh) + std::fabs(l - rr);
  const float gv = std::fabs(dv) + std::fabs(u - d);
  const float wh = 1.0f / (gh * gh + 0.000001f);
  const float wv = 1.0f / (gv * gv + 0.000001f);
  const float eh = dh * 0.25f + (l + rr) * 0.5f;
  const float ev = dv * 0.25f + (u + d) * 0.5f;
  const float g = (ev * wv + eh * wh) / (wv + wh);
  const float lo = min_of(min_of(min_of(l, rr), u), d);
  const float hi = max_of(max_of(max_of(l, rr), u), d);
  return g < lo ? lo : (g > hi ? hi : g);
}

// One output pixel from green and the colour differences d(dx, dy) around it.
template <class D>
[[gnu::always_inline]] inline void rgb_at(float* out, float g, float c, std::uint8_t colour, std::uint8_t right,
                                          D d) {
  float v[3];
  v[1] = g;
  if (colour == 1) {
    v[right] = g + (d(1, 0) + d(-1, 0)) * 0.5f;
    v[2 - right] = g + (d(0, 1) + d(0, -1)) * 0.5f;
  } else {
    v[colour] = c;
    v[2 - colour] = g + (d(-1, -1) + d(1, -1) + d(-1, 1) + d(1, 1)) * 0.25f;
  }
  out[0] = at_least_zero(v[0]);
  out[1] = at_least_zero(v[1]);
  out[2] = at_least_zero(v[2]);
}

// One picture's demosaicing: where its normalised sensor values come from
// (a plane of them, or the samples normalised row by row), its layout and
// the colour step that follows (none: the plain demosaiced values).
struct Frame {
  const float* C;                // W values a row; null when `normalise` gives the rows
  const RowNormaliser* normalise;
  std::ptrdiff_t W, H;
  CfaPattern pattern;
  const ColourStep* colour;
  Placement place;
};

// The sensor rows one worker reads: straight from the plane, or normalised
// into a ring of slots when first asked for. Demosaicing row y reads rows
// y - 3 .. y + 3 (mirrored), so with 8 slots each row a worker passes over is
// normalised once, and the rows stay in the worker's cache instead of going
// through a picture-sized plane of floats.
class SensorWindow {
 public:
  // Only columns [first, end) of each row are normalised (the others hold
  // nothing to read).
  SensorWindow(const Frame& f, std::size_t first, std::size_t end) : f_(f), first_(first), end_(end) {
    held_.fill(SIZE_MAX);
    if (!f.C) slots_.resize(SLOTS * static_cast<std::size_t>(f.W));
  }
  // Row y (0 <= y < H); the pointer stays good until a row a multiple of 8
  // away is asked for.
  const float* row(std::size_t y) {
    const auto w = static_cast<std::size_t>(f_.W);
    if (f_.C) return f_.C + y * w;
    const std::size_t slot = y % SLOTS;
    float* p = slots_.data() + slot * w;
    if (held_[slot] != y) {
      f_.normalise->row(y, p, first_, end_);
      held_[slot] = y;
    }
    return p;
  }

 private:
  static constexpr std::size_t SLOTS = 8;
  const Frame& f_;
  std::size_t first_, end_;
  std::vector<float> slots_;
  std::array<std::size_t, SLOTS> held_;
};

// green_at on V's lanes: the pixels at x, x + 1, ... of the middle one of
// five consecutive rows.
template <class V>
[[gnu::always_inline]] inline V green_lanes(const float* const rows[5], std::ptrdiff_t x) {
  const float* p = rows[2] + x;
  const V c0 = lanes::load<V>(p);
  const V l = lanes::load<V>(p - 1), rr = lanes::load<V>(p + 1), u = lanes::load<V>(rows[1] + x),
          d = lanes::load<V>(rows[3] + x);
  const V dh = 2.0f * c0 - lanes::load<V>(p - 2) - lanes::load<V>(p + 2);
  const V dv = 2.0f * c0 - lanes::load<V>(rows[0] + x) - lanes::load<V>(rows[4] + x);
  const V gh = lanes::abs(dh) + lanes::abs(l - rr);
  const V gv = lanes::abs(dv) + lanes::abs(u - d);
  const V wh = 1.0f / (gh * gh + 0.000001f);
  const V wv = 1.0f / (gv * gv + 0.000001f);
  const V eh = dh * 0.25f + (l + rr) * 0.5f;
  const V ev = dv * 0.25f + (u + d) * 0.5f;
  const V g = (ev * wv + eh * wh) / (wv + wh);
  const V lo = lanes::min_of(lanes::min_of(lanes::min_of(l, rr), u), d);
  const V hi = lanes::max_of(lanes::max_of(lanes::max_of(l, rr), u), d);
  return lanes::select<V>(g < lo, lo, lanes::select<V>(g > hi, hi, g));
}

// Lanes starting at an even column: lane i is true where keep(i & 1).
template <class V, class Keep>
[[gnu::always_inline]] inline lanes::Mask<V> parity_mask(Keep keep) {
  lanes::Mask<V> m{};
  for (int i = 0; i < lanes::count<V>; ++i) m[i] = keep(i & 1) ? -1 : 0;
  return m;
}

// Green of columns [lo, hi) of one row. Green sites keep their value; away
// from the borders the others come from the lanes (computed for every pixel,
// kept for the non-green ones), elsewhere from the mirrored neighbours one at
// a time. Both give a pixel the same bits, so any range gives the same
// values as the whole row.
template <class V>
[[gnu::always_inline]] inline void green_row(const Frame& f, SensorWindow& window, std::ptrdiff_t y, float* out,
                                             std::ptrdiff_t lo, std::ptrdiff_t hi) {
  constexpr int N = lanes::count<V>;
  const std::ptrdiff_t W = f.W;
  // Rows y - 2 .. y + 2, mirrored at the top and bottom.
  const float* rows[5];
  for (std::ptrdiff_t k = 0; k < 5; ++k) rows[k] = window.row(mirror(y + k - 2, f.H));
  const float* row = rows[2];
  const auto border = [&](std::ptrdiff_t x) {
    out[x] = green_at(row[x], [&](std::ptrdiff_t dx, std::ptrdiff_t dy) { return rows[dy + 2][mirror(x + dx, W)]; });
  };
  const auto Y = static_cast<std::size_t>(y);
  const auto is_green = [&](std::ptrdiff_t x) { return f.pattern.at(static_cast<std::size_t>(x), Y) == 1; };
  // The first site at or after lo of the other parity than lo's.
  const std::ptrdiff_t first_green = is_green(lo) ? lo : lo + 1, first_other = is_green(lo) ? lo + 1 : lo;
  for (std::ptrdiff_t x = first_green; x < hi; x += 2) out[x] = row[x];
  if (y < 2 || y + 2 >= f.H) {
    for (std::ptrdiff_t x = first_other; x < hi; x += 2) border(x);
    return;
  }
  std::ptrdiff_t x = lo;
  // The lanes start on an even column, at 2 or later.
  for (; x < hi && (x < 2 || (x & 1)); ++x)
    if (!is_green(x)) border(x);
  const auto green = parity_mask<V>([&](int odd) { return f.pattern.at(odd, Y) == 1; });
  for (; x + N + 2 <= W && x + N <= hi; x += N)
    lanes::store(out + x, lanes::select<V>(green, lanes::load<V>(row + x), green_lanes<V>(rows, x)));
  for (; x < hi; ++x)
    if (!is_green(x)) border(x);
}

// Colour difference to green, c - g, of the lanes at `at`.
template <class V>
[[gnu::always_inline]] inline V diff(const float* c, const float* g, std::ptrdiff_t at) {
  return lanes::load<V>(c + at) - lanes::load<V>(g + at);
}

// Demosaiced R, G and B of columns [lo, hi) of row y, as three separate
// rows. c_rows and g_rows are the sensor values and greens of rows y - 1, y
// and y + 1 (mirrored), of columns lo - 1 .. hi (mirrored at the edges).
template <class V>
[[gnu::always_inline]] inline void rgb_row(const Frame& f, std::ptrdiff_t y, const float* const c_rows[3],
                                           const float* const g_rows[3], float* R, float* G, float* B,
                                           std::ptrdiff_t lo, std::ptrdiff_t hi) {
  constexpr int N = lanes::count<V>;
  const std::ptrdiff_t W = f.W;
  const auto Y = static_cast<std::size_t>(y);
  const auto one = [&](std::ptrdiff_t x, bool inner) {
    const std::uint8_t site = f.pattern.at(static_cast<std::size_t>(x), Y);
    const std::uint8_t right = f.pattern.at(static_cast<std::size_t>(x + 1), Y);
    float px[3];
    if (inner) {
      rgb_at(px, g_rows[1][x], c_rows[1][x], site, right,
             [&](std::ptrdiff_t dx, std::ptrdiff_t dy) { return c_rows[dy + 1][x + dx] - g_rows[dy + 1][x + dx]; });
    } else {
      rgb_at(px, g_rows[1][x], c_rows[1][x], site, right, [&](std::ptrdiff_t dx, std::ptrdiff_t dy) {
        const std::size_t k = mirror(x + dx, W);
        return c_rows[dy + 1][k] - g_rows[dy + 1][k];
      });
    }
    R[x] = px[0];
    G[x] = px[1];
    B[x] = px[2];
  };
  // Column 0 mirrors its left neighbour; the lanes start on an even column,
  // at 2 or later.
  std::ptrdiff_t x = lo;
  for (; x < hi && (x < 2 || (x & 1)); ++x) one(x, x >= 1 && x + 1 < W);

  // Per column parity: which of the candidates below each of R and B takes.
  enum Pick { ALONG, ACROSS, SITE, DIAGONAL };
  const auto pick = [&](int odd, std::uint8_t colour) {
    const std::uint8_t site = f.pattern.at(static_cast<std::size_t>(odd), Y);
    const std::uint8_t right = f.pattern.at(static_cast<std::size_t>(odd + 1), Y);
    if (site == 1) return right == colour ? ALONG : ACROSS;
    return site == colour ? SITE : DIAGONAL;
  };
  lanes::Mask<V> r_along{}, r_across{}, r_site{}, b_along{}, b_across{}, b_site{};
  for (int i = 0; i < N; ++i) {
    const Pick r = pick(i & 1, 0), b = pick(i & 1, 2);
    r_along[i] = r == ALONG ? -1 : 0;
    r_across[i] = r == ACROSS ? -1 : 0;
    r_site[i] = r == SITE ? -1 : 0;
    b_along[i] = b == ALONG ? -1 : 0;
    b_across[i] = b == ACROSS ? -1 : 0;
    b_site[i] = b == SITE ? -1 : 0;
  }
  const float *cu = c_rows[0], *cc = c_rows[1], *cd = c_rows[2];
  const float *gu = g_rows[0], *gc = g_rows[1], *gd = g_rows[2];
  for (; x + N + 1 <= W && x + N <= hi; x += N) {
    const V g = lanes::load<V>(gc + x), c = lanes::load<V>(cc + x);
    const V along = g + (diff<V>(cc, gc, x + 1) + diff<V>(cc, gc, x - 1)) * 0.5f;
    const V across = g + (diff<V>(cd, gd, x) + diff<V>(cu, gu, x)) * 0.5f;
    const V diagonal =
        g + (diff<V>(cu, gu, x - 1) + diff<V>(cu, gu, x + 1) + diff<V>(cd, gd, x - 1) + diff<V>(cd, gd, x + 1)) * 0.25f;
    const V r =
        lanes::select<V>(r_along, along, lanes::select<V>(r_across, across, lanes::select<V>(r_site, c, diagonal)));
    const V b =
        lanes::select<V>(b_along, along, lanes::select<V>(b_across, across, lanes::select<V>(b_site, c, diagonal)));
    lanes::store(R + x, lanes::at_least_zero(r));
    lanes::store(G + x, lanes::at_least_zero(g));
    lanes::store(B + x, lanes::at_least_zero(b));
  }
  for (; x < hi; ++x) one(x, x + 1 < W);
}

// Where the pixels of one cropped row go in the upright picture: pixel k of
// the row (k = 0 at the crop's left edge) is output pixel base + k * step.
struct RowPlace {
  std::ptrdiff_t base, step;
};

RowPlace place_row(const Placement& p, std::size_t row) {
  const auto cw = static_cast<std::ptrdiff_t>(p.crop.width), ch = static_cast<std::ptrdiff_t>(p.crop.height);
  const auto y = static_cast<std::ptrdiff_t>(row - p.crop.y);
  switch (p.orientation) {
    case 2: return {y * cw + cw - 1, -1};
    case 3: return {(ch - 1 - y) * cw + cw - 1, -1};
    case 4: return {(ch - 1 - y) * cw, 1};
    case 5: return {y, ch};
    case 6: return {ch - 1 - y, ch};
    case 7: return {(cw - 1) * ch + ch - 1 - y, -ch};
    case 8: return {(cw - 1) * ch + y, -ch};
    default: return {y * cw, 1};
  }
}

// Colour step (when there is one) of n pixels of one row, written to their
// places in the output as floats or as their half-float bit patterns.
template <class V, class T>
[[gnu::always_inline]] inline void finish_row(const ColourStep* colour, const float* R, const float* G,
                                              const float* B, std::ptrdiff_t n, T* out, RowPlace place) {
  constexpr int N = lanes::count<V>;
  const std::ptrdiff_t step = 3 * place.step;
  std::ptrdiff_t x = 0;
  for (; x + N <= n; x += N) {
    V r = lanes::load<V>(R + x), g = lanes::load<V>(G + x), b = lanes::load<V>(B + x);
    if (colour) colour_lanes(*colour, r, g, b);
    T* o = out + 3 * (place.base + x * place.step);
    if constexpr (std::is_same_v<T, float>) {
      for (int i = 0; i < N; ++i) {
        o[step * i] = r[i];
        o[step * i + 1] = g[i];
        o[step * i + 2] = b[i];
      }
    } else {
      const auto hr = lanes::halves(r), hg = lanes::halves(g), hb = lanes::halves(b);
      for (int i = 0; i < N; ++i) {
        o[step * i] = static_cast<std::uint16_t>(hr[i]);
        o[step * i + 1] = static_cast<std::uint16_t>(hg[i]);
        o[step * i + 2] = static_cast<std::uint16_t>(hb[i]);
      }
    }
  }
  for (; x < n; ++x) {
    float px[3] = {R[x], G[x], B[x]};
    if (colour) colour_pixel(*colour, px);
    T* o = out + 3 * (place.base + x * place.step);
    for (int c = 0; c < 3; ++c) {
      if constexpr (std::is_same_v<T, float>) o[c] = px[c];
      else o[c] = float_to_half(px[c]);
    }
  }
}

// The first upright row that sensor rows y .. y + count - 1 of the crop land
// on, for orientations that keep rows whole (not 5..8).
std::size_t first_output_row(const Placement& p, std::size_t y, std::size_t count) {
  const std::size_t from_top = y - p.crop.y;
  return p.orientation == 3 || p.orientation == 4 ? p.crop.height - from_top - count : from_top;
}

// What one pass of a worker makes and where it goes: crop columns
// [first_column, end_column) of its rows, placed relative to output pixel
// `origin`. With `flush`, every `band_rows` rows go to a band of their own,
// handed on by flush (the band's first upright row and its row count; false
// stops the worker) each time it is full.
template <class T>
struct RowsOut {
  T* out;
  std::size_t first_column = 0, end_column = SIZE_MAX;
  std::ptrdiff_t origin = 0;
  std::size_t band_rows = SIZE_MAX;
  const std::function<bool(std::size_t, std::size_t)>* flush = nullptr;
};

// Sensor rows y0 .. y0 + nrows - 1 (all inside the crop), into `to`. Each
// worker keeps green for the rows above, at and below the one it is on
// (mirrored at the top and bottom like the sensor values), so no
// picture-sized green plane is ever made.
template <class V, class T>
[[gnu::always_inline]] inline void demosaic_rows(const Frame& f, std::size_t y0, std::size_t nrows,
                                                 const RowsOut<T>& to) {
  const std::ptrdiff_t W = f.W, H = f.H;
  const auto w = static_cast<std::size_t>(W);
  // The columns made, the greens they read (one more each side) and the
  // sensor values those read (two more), inside the frame: the mirrored
  // columns at its edges lie inside these ranges too.
  const std::size_t cx = f.place.crop.x;
  const auto xa = static_cast<std::ptrdiff_t>(cx + to.first_column);
  const auto xb = static_cast<std::ptrdiff_t>(cx + std::min(to.end_column, f.place.crop.width));
  const std::ptrdiff_t gl = std::max<std::ptrdiff_t>(xa - 1, 0), gh = std::min(xb + 1, W);
  SensorWindow window(f, static_cast<std::size_t>(std::max<std::ptrdiff_t>(gl - 2, 0)),
                      static_cast<std::size_t>(std::min(gh + 2, W)));
  std::vector<float> scratch(6 * w);
  float* g_rows[3] = {scratch.data(), scratch.data() + w, scratch.data() + 2 * w};
  float* R = scratch.data() + 3 * w;
  float* G = R + w;
  float* B = G + w;
  // The band being filled: rows [band_start, band_end) of this run.
  std::size_t band_start = 0, band_end = 0, band_row = 0;
  std::ptrdiff_t origin = to.origin;
  for (std::size_t r = 0; r < nrows; ++r) {
    if (to.flush && r == band_end) {
      band_start = r;
      band_end = r + std::min(to.band_rows, nrows - r);
      band_row = first_output_row(f.place, y0 + band_start, band_end - band_start);
      origin = static_cast<std::ptrdiff_t>(band_row * f.place.crop.width);
    }
    const auto y = static_cast<std::ptrdiff_t>(y0 + r);
    if (r == 0) {
      green_row<V>(f, window, static_cast<std::ptrdiff_t>(mirror(y - 1, H)), g_rows[0], gl, gh);
      green_row<V>(f, window, y, g_rows[1], gl, gh);
    } else {
      std::swap(g_rows[0], g_rows[1]);  // the old row above is no longer needed
      std::swap(g_rows[1], g_rows[2]);
    }
    green_row<V>(f, window, static_cast<std::ptrdiff_t>(mirror(y + 1, H)), g_rows[2], gl, gh);
    const float* const c_rows[3] = {window.row(mirror(y - 1, H)), window.row(static_cast<std::size_t>(y)),
                                    window.row(mirror(y + 1, H))};
    const float* const g_const[3] = {g_rows[0], g_rows[1], g_rows[2]};
    rgb_row<V>(f, y, c_rows, g_const, R, G, B, xa, xb);
    RowPlace place = place_row(f.place, y0 + r);
    place.base += (xa - static_cast<std::ptrdiff_t>(cx)) * place.step - origin;
    finish_row<V>(f.colour, R + xa, G + xa, B + xa, xb - xa, to.out, place);
    if (to.flush && r + 1 == band_end && !(*to.flush)(band_row, band_end - band_start)) return;
  }
}

template <class T>
using RowsFn = void (*)(const Frame&, std::size_t, std::size_t, const RowsOut<T>&);

template <class T>
void rows_4(const Frame& f, std::size_t y0, std::size_t n, const RowsOut<T>& to) {
  demosaic_rows<lanes::F4>(f, y0, n, to);
}

#if defined(__x86_64__) || defined(__i386__)
template <class T>
[[gnu::target("avx2")]] void rows_8(const Frame& f, std::size_t y0, std::size_t n, const RowsOut<T>& to) {
  demosaic_rows<lanes::F8>(f, y0, n, to);
}
#endif

template <class T>
RowsFn<T> rows_for_this_processor() {
#if defined(__x86_64__) || defined(__i386__)
  if (lanes::eight_lanes()) return rows_8<T>;
#endif
  return rows_4<T>;
}

Status check_frame(std::size_t width, std::size_t height, CfaPattern pattern) {
  if (width < 4 || height < 4) return fail("sensor data is too small");
  if (!pattern.supported()) return fail("unsupported sensor colour layout");
  return ok_status();
}

Status check_frame(std::span<const float> plane, std::size_t width, std::size_t height, CfaPattern pattern) {
  if (width < 4 || height < 4 || plane.size() / width != height || plane.size() % width != 0)
    return fail("sensor data is too small");
  return check_frame(width, height, pattern);
}

bool fits(const Placement& p, std::size_t width, std::size_t height) {
  const FrameRect& c = p.crop;
  return c.width >= 1 && c.height >= 1 && c.width <= width && c.x <= width - c.width && c.height <= height &&
         c.y <= height - c.height;
}

// Workers take runs of the crop's sensor rows; each output pixel is written
// by exactly one of them.
template <class T, class Buffer>
void run(const Frame& f, Buffer& out) {
  const RowsFn<T> rows = rows_for_this_processor<T>();
  T* const base = out.data();
  par_rows(f.place.crop.height, [&](std::size_t first, std::size_t count) {
    rows(f, f.place.crop.y + first, count, RowsOut<T>{base});
  });
}

// Upright rows a band holds when a picture is handed out row by row: about a
// megabyte of half floats, which stays in the worker's cache on its way to
// the sink instead of landing in a picture-sized buffer first.
constexpr std::size_t BAND_BYTES = std::size_t{1} << 20;

// The same work with each worker's upright rows handed to `sink` a band at a
// time. Where the turn keeps sensor rows as rows, a worker's band is a run of
// its sensor rows. Where it makes them columns (orientations 5 to 8), a band
// of upright rows is a band of sensor columns: the worker makes those
// columns of every row of the crop in one pass. The first failing call stops
// every worker; its error is the answer.
Status run_bands(const Frame& f, const HalfRowSink& sink) {
  const RowsFn<std::uint16_t> rows = rows_for_this_processor<std::uint16_t>();
  const Placement& p = f.place;
  const bool sideways = p.orientation >= 5 && p.orientation <= 8;
  const std::size_t width = sideways ? p.crop.height : p.crop.width;
  const std::size_t height = sideways ? p.crop.width : p.crop.height;
  const std::size_t row_values = 3 * width;
  const std::size_t band = std::max<std::size_t>(BAND_BYTES / (row_values * sizeof(std::uint16_t)), 1);
  std::mutex lock;
  Status failure = ok_status();
  std::atomic<bool> stop{false};
  par_rows(height, [&](std::size_t first, std::size_t count) {
    ScratchPlane<std::uint16_t> buffer = scratch_plane<std::uint16_t>(std::min(band, count) * row_values);
    const std::function<bool(std::size_t, std::size_t)> flush = [&](std::size_t out_row, std::size_t n) {
      if (stop.load(std::memory_order_relaxed)) return false;
      Status ok = sink(out_row, n, width, std::span<const std::uint16_t>(buffer).first(n * row_values));
      if (ok) return true;
      std::lock_guard guard(lock);
      if (failure) failure = std::move(ok);
      stop.store(true, std::memory_order_relaxed);
      return false;
    };
    if (!sideways) {
      rows(f, p.crop.y + first, count, RowsOut<std::uint16_t>{buffer.data(), 0, SIZE_MAX, 0, band, &flush});
      return;
    }
    // Crop columns [k, k + n) are upright rows [k, k + n) under orientations
    // 5 and 6, and counted from the bottom under 7 and 8.
    for (std::size_t k = first; k < first + count; k += band) {
      const std::size_t n = std::min(band, first + count - k);
      const std::size_t out_row = p.orientation <= 6 ? k : p.crop.width - k - n;
      rows(f, p.crop.y, p.crop.height,
           RowsOut<std::uint16_t>{buffer.data(), k, k + n, static_cast<std::ptrdiff_t>(out_row * width)});
      if (!flush(out_row, n)) return;
    }
  });
  return failure;
}

// The sensor values of a frame: a normalised plane or the rows' normaliser.
struct Values {
  const float* plane;
  const RowNormaliser* normalise;
};

Status develop_frame(Values values, std::size_t width, std::size_t height, CfaPattern pattern,
                     const ColourStep& colour, const Placement& place, PixelTarget target, DevelopedImage& image) {
  if (!fits(place, width, height)) return fail("the crop lies outside the sensor data");
  const Frame f{values.plane, values.normalise, static_cast<std::ptrdiff_t>(width), static_cast<std::ptrdiff_t>(height),
                pattern, &colour, place};
  const std::size_t n = 3 * place.crop.width * place.crop.height;
  const bool swap = place.orientation >= 5 && place.orientation <= 8;
  if (target.form == PixelForm::Half && target.rows) {
    if (auto ok = run_bands(f, *target.rows); !ok) return ok;
    image.handed_out = true;
  } else if (target.form == PixelForm::Half) {
    // Every element is written by the workers, which touch its pages first.
    HalfPixels rgb = scratch_plane<std::uint16_t>(n);
    run<std::uint16_t>(f, rgb);
    image.halves = std::move(rgb);
  } else {
    std::vector<float> rgb = zeroed_buffer<float>(n);
    run<float>(f, rgb);
    image.pixels = std::move(rgb);
  }
  image.width = swap ? place.crop.height : place.crop.width;
  image.height = swap ? place.crop.width : place.crop.height;
  return ok_status();
}

}  // namespace

Result<std::vector<float>> demosaic(std::span<const float> plane, std::size_t width, std::size_t height,
                                    CfaPattern pattern, const ColourStep* colour) {
  if (auto ok = check_frame(plane, width, height, pattern); !ok) return std::move(ok).take_error();
  std::vector<float> rgb = zeroed_buffer<float>(3 * width * height);
  const Frame f{plane.data(), nullptr, static_cast<std::ptrdiff_t>(width), static_cast<std::ptrdiff_t>(height),
                pattern, colour, Placement{{0, 0, width, height}, 1}};
  run<float>(f, rgb);
  return rgb;
}

Status develop_bayer(std::span<const float> plane, std::size_t width, std::size_t height, CfaPattern pattern,
                     const ColourStep& colour, const Placement& place, PixelTarget target, DevelopedImage& image) {
  if (auto ok = check_frame(plane, width, height, pattern); !ok) return ok;
  return develop_frame({plane.data(), nullptr}, width, height, pattern, colour, place, target, image);
}

Status develop_bayer(const RowNormaliser& rows, std::size_t height, CfaPattern pattern, const ColourStep& colour,
                     const Placement& place, PixelTarget target, DevelopedImage& image) {
  const std::size_t width = rows.values_per_row();
  if (auto ok = check_frame(width, height, pattern); !ok) return ok;
  return develop_frame({nullptr, &rows}, width, height, pattern, colour, place, target, image);
}

}  // namespace qm::raw
