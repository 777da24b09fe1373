// White balance, highlight blend and camera colour to linear sRGB primaries.
#include <cfloat>
#include <cmath>

#include "raw/colour_step.h"
#include "raw/develop.h"
#include "raw/par_chunks.h"

namespace qm::raw {

namespace {
// Linear sRGB (D65) to XYZ.
constexpr double SRGB_TO_XYZ[3][3] = {
    {0.4124564, 0.3575761, 0.1804375}, {0.2126729, 0.7151522, 0.0721750}, {0.0193339, 0.1191920, 0.9503041}};

Matrix3f identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
}  // namespace

// Here m is the row-major XYZ to camera matrix. Its product with SRGB_TO_XYZ takes linear sRGB to
// camera values, and the inverse of that is returned. Any matrix that can't be used gives the
// identity, so the colours pass through unmixed.
Matrix3f camera_to_srgb(std::span<const double> m) {
  if (m.size() != 9) return identity();
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += m[i * 3 + k] * SRGB_TO_XYZ[k][j];
      a[i][j] = s;
    }
  // Scaling each row to sum to 1 makes sRGB white (1, 1, 1) map to camera (1, 1, 1), so the
  // inverse keeps balanced greys neutral.
  for (auto& row : a) {
    const double sum = row[0] + row[1] + row[2];
    // Written as a negated >= so that a NaN sum is refused along with a near-zero one.
    if (!(std::fabs(sum) >= 1e-9)) return identity();
    for (double& v : row) v /= sum;
  }
  // Cofactors of the first row, used for the determinant and again as the inverse's first column.
  const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  if (!(std::fabs(det) >= 1e-12)) return identity();
  const double inv[3][3] = {
      {c00 / det, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det, (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det},
      {c01 / det, (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det, (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det},
      {c02 / det, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det, (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det},
  };
  Matrix3f out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = static_cast<float>(inv[i][j]);
  return out;
}

// Rescales the caller's wb in place so that its smallest multiplier becomes 1: {1, 0.5, 0.75}
// turns into {2, 1, 1.5}.
ColourStep prepare_colour(std::array<float, 3>& wb, std::span<const double> matrix, float gain) {
  float m = std::fmin(std::fmin(wb[0], wb[1]), wb[2]);  // NaN-ignoring, as the channel maximum below
  if (m > FLT_MAX) m = FLT_MAX;
  // Keeps the division finite for a zero or negative multiplier: {0, 1, 1} becomes about {0,
  // 1000000, 1000000}.
  if (m < 0.000001f) m = 0.000001f;
  for (float& v : wb) v /= m;
  return ColourStep{wb, camera_to_srgb(matrix), gain};
}

namespace {

// colour_pixel on n interleaved pixels, V's lanes at a time.
template <class V>
[[gnu::always_inline]] inline void colour_run(const ColourStep& step, float* px, std::size_t n) {
  constexpr int N = lanes::count<V>;
  std::size_t i = 0;
  // With 4 lanes and n = 10, two rounds take 8 pixels and colour_pixel takes the last 2.
  for (; i + N <= n; i += N) {
    float* p = px + 3 * i;
    V r, g, b;
    for (int k = 0; k < N; ++k) {
      r[k] = p[3 * k];
      g[k] = p[3 * k + 1];
      b[k] = p[3 * k + 2];
    }
    colour_lanes(step, r, g, b);
    for (int k = 0; k < N; ++k) {
      p[3 * k] = r[k];
      p[3 * k + 1] = g[k];
      p[3 * k + 2] = b[k];
    }
  }
  for (; i < n; ++i) colour_pixel(step, px + 3 * i);
}

void colour_4(const ColourStep& step, float* px, std::size_t n) { colour_run<lanes::F4>(step, px, n); }

#if defined(__x86_64__) || defined(__i386__)
// Reached only through the eight_lanes() check in apply_colour, since AVX2 instructions fault on a
// processor without them.
[[gnu::target("avx2")]] void colour_8(const ColourStep& step, float* px, std::size_t n) {
  colour_run<lanes::F8>(step, px, n);
}
#endif

}  // namespace

void apply_colour(std::span<float> pixels, std::size_t row_length, std::array<float, 3>& wb,
                  std::span<const double> matrix, float gain) {
  const ColourStep step = prepare_colour(wb, matrix, gain);
  auto run = colour_4;
#if defined(__x86_64__) || defined(__i386__)
  if (lanes::eight_lanes()) run = colour_8;
#endif
  par_chunks(pixels, row_length, [&](std::span<float> chunk, std::size_t, std::size_t) {
    run(step, chunk.data(), chunk.size() / 3);
  });
}

}  // namespace qm::raw
