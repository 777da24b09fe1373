/*
 * Resizes interleaved 8-bit pixels in two separable passes, horizontal then vertical, and computes
 * the size a picture takes inside a square box. For each axis a table records, per output sample,
 * the first source sample and the normalised weights of those it covers. The horizontal pass keeps
 * floats, so rounding to bytes happens once, at the end of the vertical pass.
 */
#include "raw/resample_area.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qm::raw {
namespace {

// Holds for the non-negative values passed here: 341.33 gives 341 and 1272.7 gives 1273.
std::uint64_t round_half_away(double v) {
  return static_cast<std::uint64_t>(std::floor(v + 0.5));
}

// Weights of the source samples that one output sample covers on one axis.
struct Span {
  std::uint32_t first = 0;
  std::vector<float> weights;  // normalised to sum 1
};

// Output sample i covers the source interval from i * scale to (i + 1) * scale. Shrinking 3 to 2,
// sample 0 covers 0 to 1.5 and gets weights 2/3 and 1/3.
std::vector<Span> spans(std::uint32_t n, std::uint32_t nn) {
  std::vector<Span> out(nn);
  const double scale = double(n) / double(nn);
  for (std::uint32_t i = 0; i < nn; ++i) {
    double a = i * scale, b = (i + 1) * scale;
    if (b - a < 1.0) {
      // Enlarging: a one-pixel window centred on the output sample.
      const double c = (a + b) * 0.5;
      // Keeps the window inside the source at both ends. Enlarging 2 to 4, sample 1 has centre
      // 0.75, so the window 0.25 to 1.25 weighs the two pixels 0.75 and 0.25; sample 0 is clamped
      // to the first pixel alone.
      a = std::clamp(c - 0.5, 0.0, double(n) - 1.0);
      b = a + 1.0;
    }
    const auto first = static_cast<std::uint32_t>(std::floor(a));
    // The end is exclusive, so b = 2.0 stops at pixel 1; the minimum guards against b rounding
    // past the last source pixel.
    const auto last = std::min<std::uint32_t>(n - 1, static_cast<std::uint32_t>(std::ceil(b)) - 1);
    Span s;
    s.first = first;
    double total = 0;
    for (std::uint32_t k = first; k <= last; ++k) {
      // Length of the overlap between the window and source pixel k, which spans k to k + 1.
      const double w = std::min<double>(b, k + 1.0) - std::max<double>(a, k);
      s.weights.push_back(static_cast<float>(std::max(w, 0.0)));
      total += std::max(w, 0.0);
    }
    if (total <= 0) {
      s.weights.assign(1, 1.0f);
    } else {
      // Weights summing to 1 keep a flat area at its original brightness.
      for (auto& w : s.weights) w = static_cast<float>(w / total);
    }
    out[i] = std::move(s);
  }
  return out;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fit_inside(std::uint32_t w, std::uint32_t h,
                                                   std::uint32_t edge) {
  constexpr std::uint64_t MAX = 4294967295u;
  if (w == 0 || h == 0) return {1, 1};
  // The smaller ratio makes the tighter side meet the edge while the other stays within it.
  const double ratio = std::min(double(edge) / w, double(edge) / h);
  // A very thin picture keeps at least one pixel: 10000 x 1 in a box of 100 would otherwise round
  // to height 0.
  std::uint64_t nw = std::max<std::uint64_t>(1, round_half_away(w * ratio));
  std::uint64_t nh = std::max<std::uint64_t>(1, round_half_away(h * ratio));
  if (nw > MAX) {
    nw = MAX;
    nh = std::max<std::uint64_t>(1, round_half_away(double(h) * double(MAX) / w));
  } else if (nh > MAX) {
    nh = MAX;
    nw = std::max<std::uint64_t>(1, round_half_away(double(w) * double(MAX) / h));
  }
  return {static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh)};
}

Bytes resample_area(ByteSpan src, std::uint32_t w, std::uint32_t h, std::uint32_t channels,
                    std::uint32_t nw, std::uint32_t nh) {
  // With equal sizes the source bytes are copied unchanged.
  if (w == nw && h == nh) return Bytes(src.begin(), src.end());
  const auto xs = spans(w, nw);
  const auto ys = spans(h, nh);
  // Horizontal pass into floats, then vertical pass into bytes.
  std::vector<float> mid(std::size_t{nw} * h * channels);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = src.data() + std::size_t{y} * w * channels;
    float* out = mid.data() + std::size_t{y} * nw * channels;
    for (std::uint32_t x = 0; x < nw; ++x) {
      const Span& s = xs[x];
      for (std::uint32_t c = 0; c < channels; ++c) {
        float acc = 0;
        for (std::size_t k = 0; k < s.weights.size(); ++k)
          acc += s.weights[k] * row[(s.first + k) * channels + c];
        out[std::size_t{x} * channels + c] = acc;
      }
    }
  }
  Bytes dst(std::size_t{nw} * nh * channels);
  const std::size_t stride = std::size_t{nw} * channels;
  std::vector<float> acc(stride);
  for (std::uint32_t y = 0; y < nh; ++y) {
    const Span& s = ys[y];
    std::fill(acc.begin(), acc.end(), 0.0f);
    // Adds whole weighted rows into acc, which is cleared for each output row.
    for (std::size_t k = 0; k < s.weights.size(); ++k) {
      const float* in = mid.data() + (s.first + k) * stride;
      const float wgt = s.weights[k];
      for (std::size_t i = 0; i < stride; ++i) acc[i] += wgt * in[i];
    }
    std::uint8_t* out = dst.data() + y * stride;
    // Adding 0.5 makes the truncating cast round to nearest, and the clamp keeps 255.5 from
    // leaving the byte range.
    for (std::size_t i = 0; i < stride; ++i)
      out[i] = static_cast<std::uint8_t>(std::clamp(acc[i] + 0.5f, 0.0f, 255.0f));
  }
  return dst;
}

}  // namespace qm::raw
