// White balance, highlight blend and camera colour to linear sRGB primaries.
#include <cfloat>
#include <cmath>

#include "raw/develop.h"
#include "raw/par_chunks.h"

namespace qm::raw {

namespace {
// Linear sRGB (D65) to XYZ.
constexpr double SRGB_TO_XYZ[3][3] = {
    {0.4124564, 0.3575761, 0.1804375}, {0.2126729, 0.7151522, 0.0721750}, {0.0193339, 0.1191920, 0.9503041}};

Matrix3f identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

// max that ignores a NaN operand (as fmax does, but inlined: the library call
// costs more than the rest of the pixel's arithmetic).
inline float max_ignoring_nan(float a, float b) { return (b > a || a != a) ? b : a; }
}  // namespace

Matrix3f camera_to_srgb(std::span<const double> m) {
  if (m.size() != 9) return identity();
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += m[i * 3 + k] * SRGB_TO_XYZ[k][j];
      a[i][j] = s;
    }
  for (auto& row : a) {
    const double sum = row[0] + row[1] + row[2];
    if (!(std::fabs(sum) >= 1e-9)) return identity();
    for (double& v : row) v /= sum;
  }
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

void apply_colour(std::span<float> pixels, std::size_t row_length, std::array<float, 3>& wb,
                  std::span<const double> matrix, float gain) {
  float m = std::fmin(std::fmin(wb[0], wb[1]), wb[2]);  // NaN-ignoring, as the channel maximum below
  if (m > FLT_MAX) m = FLT_MAX;
  if (m < 0.000001f) m = 0.000001f;
  for (float& v : wb) v /= m;
  const Matrix3f K = camera_to_srgb(matrix);
  const std::array<float, 3> w = wb;
  par_chunks(pixels, row_length, [&](std::span<float> chunk, std::size_t, std::size_t) {
    for (std::size_t i = 0; i + 2 < chunk.size(); i += 3) {
      const float r = chunk[i], g = chunk[i + 1], b = chunk[i + 2];
      const float rb = r * w[0], gb = g * w[1], bb = b * w[2];
      const float mx = max_ignoring_nan(max_ignoring_nan(rb, gb), bb);
      float t = (max_ignoring_nan(max_ignoring_nan(r, g), b) - 0.9f) / 0.1f;
      t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
      const float s = t * t * (3.0f - 2.0f * t);
      const float r2 = rb + (mx - rb) * s, g2 = gb + (mx - gb) * s, b2 = bb + (mx - bb) * s;
      for (int c = 0; c < 3; ++c) {
        const float v = (K[c][0] * r2 + K[c][1] * g2 + K[c][2] * b2) * gain;
        chunk[i + c] = v > 0.0f ? v : 0.0f;
      }
    }
  });
}

}  // namespace qm::raw
