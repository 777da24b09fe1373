// Gradient-weighted Bayer demosaicing: green first, weighted toward the
// direction with the smaller gradient, then red and blue from the colour
// differences to green. The arithmetic order is fixed so that results are
// the same on every machine (no fused multiply-add, see the build flags).
#include <algorithm>
#include <cmath>

#include "raw/buffer.h"
#include "raw/colour_step.h"
#include "raw/develop.h"
#include "raw/par_chunks.h"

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

}  // namespace

Result<std::vector<float>> demosaic(std::span<const float> plane, std::size_t width, std::size_t height,
                                    CfaPattern pattern, const ColourStep* colour) {
  if (width < 4 || height < 4 || plane.size() / width != height || plane.size() % width != 0)
    return fail("sensor data is too small");
  if (!pattern.supported()) return fail("unsupported sensor colour layout");
  const auto W = static_cast<std::ptrdiff_t>(width), H = static_cast<std::ptrdiff_t>(height);
  const float* C = plane.data();
  const auto c_at = [&](std::ptrdiff_t x, std::ptrdiff_t y) { return C[mirror(y, H) * width + mirror(x, W)]; };

  // Green of one row. Away from the borders the mirrored neighbours are the
  // plain ones, so the inner pixels index directly; the arithmetic is the same.
  const auto green_row = [&](std::ptrdiff_t y, float* out) {
    const float* row = C + y * W;
    const bool inner_row = y >= 2 && y + 2 < H;
    const auto border = [&](std::ptrdiff_t x) {
      out[x] = green_at(row[x], [&](std::ptrdiff_t dx, std::ptrdiff_t dy) { return c_at(x + dx, y + dy); });
    };
    // Green sites keep their value; the others alternate with them along the row.
    const std::ptrdiff_t first = pattern.at(0, static_cast<std::size_t>(y)) == 1 ? 1 : 0;
    for (std::ptrdiff_t x = 1 - first; x < W; x += 2) out[x] = row[x];
    if (!inner_row) {
      for (std::ptrdiff_t x = first; x < W; x += 2) border(x);
      return;
    }
    std::ptrdiff_t x = first;
    for (; x < 2; x += 2) border(x);
    for (; x + 2 < W; x += 2) {
      const float* p = row + x;
      out[x] = green_at(p[0], [p, W](std::ptrdiff_t dx, std::ptrdiff_t dy) { return p[dy * W + dx]; });
    }
    for (; x < W; x += 2) border(x);
  };

  // Each worker keeps green for the rows above, at and below the one it is
  // on (mirrored at the top and bottom like the sensor values), so no
  // picture-sized green plane is ever made.
  std::vector<float> rgb = zeroed_buffer<float>(3 * width * height);
  par_chunks(std::span<float>(rgb), 3 * width, [&](std::span<float> chunk, std::size_t c, std::size_t rows) {
    const std::size_t y0 = c * rows;
    const std::size_t nrows = chunk.size() / (3 * width);
    std::vector<float> ring(3 * width);
    float* g_rows[3] = {ring.data(), ring.data() + width, ring.data() + 2 * width};
    for (std::size_t r = 0; r < nrows; ++r) {
      const auto y = static_cast<std::ptrdiff_t>(y0 + r);
      if (r == 0) {
        green_row(static_cast<std::ptrdiff_t>(mirror(y - 1, H)), g_rows[0]);
        green_row(y, g_rows[1]);
      } else {
        std::swap(g_rows[0], g_rows[1]);  // the old row above is no longer needed
        std::swap(g_rows[1], g_rows[2]);
      }
      green_row(static_cast<std::ptrdiff_t>(mirror(y + 1, H)), g_rows[2]);
      const float* c_rows[3] = {C + mirror(y - 1, H) * width, C + static_cast<std::size_t>(y) * width,
                                C + mirror(y + 1, H) * width};
      const float* g_row = g_rows[1];
      const float* c_row = c_rows[1];
      float* out = chunk.data() + r * 3 * width;
      for (std::ptrdiff_t x = 0; x < W; ++x) {
        const std::uint8_t site = pattern.at(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
        const std::uint8_t right = pattern.at(static_cast<std::size_t>(x + 1), static_cast<std::size_t>(y));
        if (x >= 1 && x + 1 < W) {
          rgb_at(out + 3 * x, g_row[x], c_row[x], site, right, [&](std::ptrdiff_t dx, std::ptrdiff_t dy) {
            return c_rows[dy + 1][x + dx] - g_rows[dy + 1][x + dx];
          });
        } else {
          rgb_at(out + 3 * x, g_row[x], c_row[x], site, right, [&](std::ptrdiff_t dx, std::ptrdiff_t dy) {
            const std::size_t k = mirror(x + dx, W);
            return c_rows[dy + 1][k] - g_rows[dy + 1][k];
          });
        }
        if (colour) colour_pixel(*colour, out + 3 * x);
      }
    }
  });
  return rgb;
}

}  // namespace qm::raw
