#pragma once
// The colour step of one pixel, shared by apply_colour and the demosaicing
// pass that runs it in place of a second pass over the picture.
#include "raw/develop.h"
#include "raw/lanes.h"

namespace qm::raw {

// max that ignores a NaN operand (as fmax does, but inlined: the library call
// costs more than the rest of the pixel's arithmetic).
inline float max_ignoring_nan(float a, float b) { return (b > a || a != a) ? b : a; }

// White balance, highlight blend toward neutral, camera colour to sRGB
// primaries and gain, in place on px[0..2]; every output is 0 or above.
[[gnu::always_inline]] inline void colour_pixel(const ColourStep& step, float* px) {
  const std::array<float, 3>& w = step.wb;
  const Matrix3f& K = step.to_srgb;
  const float r = px[0], g = px[1], b = px[2];
  const float rb = r * w[0], gb = g * w[1], bb = b * w[2];
  const float mx = max_ignoring_nan(max_ignoring_nan(rb, gb), bb);
  float t = (max_ignoring_nan(max_ignoring_nan(r, g), b) - 0.9f) / 0.1f;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const float s = t * t * (3.0f - 2.0f * t);
  const float r2 = rb + (mx - rb) * s, g2 = gb + (mx - gb) * s, b2 = bb + (mx - bb) * s;
  for (int c = 0; c < 3; ++c) {
    const float v = (K[c][0] * r2 + K[c][1] * g2 + K[c][2] * b2) * step.gain;
    px[c] = v > 0.0f ? v : 0.0f;
  }
}

// The colour step on V's lanes, the twin of colour_pixel.
template <class V>
[[gnu::always_inline]] inline void colour_lanes(const ColourStep& step, V& r, V& g, V& b) {
  const std::array<float, 3>& w = step.wb;
  const Matrix3f& K = step.to_srgb;
  const V rb = r * w[0], gb = g * w[1], bb = b * w[2];
  const V mx = lanes::max_of(lanes::max_of(rb, gb), bb);
  V t = (lanes::max_of(lanes::max_of(r, g), b) - 0.9f) / 0.1f;
  t = lanes::select<V>(t < 0.0f, V{}, lanes::select<V>(t > 1.0f, lanes::splat<V>(1.0f), t));
  const V s = t * t * (3.0f - 2.0f * t);
  const V r2 = rb + (mx - rb) * s, g2 = gb + (mx - gb) * s, b2 = bb + (mx - bb) * s;
  r = lanes::at_least_zero((K[0][0] * r2 + K[0][1] * g2 + K[0][2] * b2) * step.gain);
  g = lanes::at_least_zero((K[1][0] * r2 + K[1][1] * g2 + K[1][2] * b2) * step.gain);
  b = lanes::at_least_zero((K[2][0] * r2 + K[2][1] * g2 + K[2][2] * b2) * step.gain);
}

}  // namespace qm::raw
