/*
 * Shrinks or enlarges pictures by weighted averages, one axis after the other. The constructor
 * works out the weights for both axes; each pushed row is first reduced horizontally into a line
 * buffer, then added with its vertical weight to the float sums of the output rows it touches.
 * Finishing rounds those sums to bytes, so it belongs after the last source row. The whole-picture
 * function drives the same class, and the size rule stands apart from both.
 */
#include "pixels/resample_area.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qm::pixels {
namespace {

std::uint64_t round_half_away(double v) {
  return static_cast<std::uint64_t>(std::floor(v + 0.5));
}

}  // namespace

// The smaller of the two ratios makes both sides fit: 1620 x 1080 in 512 gives 512 x 341, from
// 341.33. An empty picture answers 1 x 1 before the divisions by its sides.
std::pair<std::uint32_t, std::uint32_t> fit_inside(std::uint32_t w, std::uint32_t h,
                                                   std::uint32_t edge) {
  constexpr std::uint64_t MAX = 4294967295u;
  if (w == 0 || h == 0) return {1, 1};
  const double ratio = std::min(double(edge) / w, double(edge) / h);
  // Very thin pictures would round to nothing: 1 x 10000 in 512 has a width of 0.05, which is
  // raised to 1.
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
  if (w == nw && h == nh) return Bytes(src.begin(), src.end());
  AreaResampler resampler(w, h, channels, nw, nh);
  for (std::uint32_t y = 0; y < h; ++y) resampler.push_row(src.data() + std::size_t{y} * w * channels);
  return resampler.finish();
}

// Going from 3 samples to 2, output 0 covers [0, 1.5) and gets weights 1 and 0.5, normalised to
// 2/3 and 1/3. The source length n must be at least 1.
std::vector<AreaResampler::Span> AreaResampler::spans(std::uint32_t n, std::uint32_t nn) {
  std::vector<Span> out(nn);
  const double scale = double(n) / double(nn);
  for (std::uint32_t i = 0; i < nn; ++i) {
    double a = i * scale, b = (i + 1) * scale;
    if (b - a < 1.0) {
      // Enlarging: a one-pixel window centred on the output sample.
      const double c = (a + b) * 0.5;
      // Clamping keeps the window inside the source at the borders. From 2 samples to 4, output 1
      // is centred on 0.75 and blends samples 0 and 1 by 0.75 and 0.25.
      a = std::clamp(c - 0.5, 0.0, double(n) - 1.0);
      b = a + 1.0;
    }
    const auto first = static_cast<std::uint32_t>(std::floor(a));
    // A window ending exactly on a sample boundary leaves out the next sample, and the cap at n -
    // 1 absorbs rounding in b.
    const auto last = std::min<std::uint32_t>(n - 1, static_cast<std::uint32_t>(std::ceil(b)) - 1);
    Span s;
    s.first = first;
    double total = 0;
    for (std::uint32_t k = first; k <= last; ++k) {
      const double w = std::min<double>(b, k + 1.0) - std::max<double>(a, k);
      s.weights.push_back(static_cast<float>(std::max(w, 0.0)));
      total += std::max(w, 0.0);
    }
    if (total <= 0) {
      s.weights.assign(1, 1.0f);
    } else {
      for (auto& w : s.weights) w = static_cast<float>(w / total);
    }
    out[i] = std::move(s);
  }
  return out;
}

AreaResampler::AreaResampler(std::uint32_t w, std::uint32_t h, std::uint32_t channels, std::uint32_t nw,
                             std::uint32_t nh)
    : h_(h), ch_(channels), nw_(nw) {
  xs_ = spans(w, nw);
  row_targets_.resize(h);
  const auto ys = spans(h, nh);
  // Turns the vertical spans round, from sources per output row to outputs per source row, so a
  // row can be dropped once it has been added.
  for (std::uint32_t oy = 0; oy < nh; ++oy)
    for (std::size_t k = 0; k < ys[oy].weights.size(); ++k)
      row_targets_[ys[oy].first + k].push_back({oy, ys[oy].weights[k]});
  line_.resize(std::size_t(nw) * channels);
  acc_.assign(std::size_t(nw) * nh * channels, 0.0f);
}

// Each output row sums its source rows in top-to-bottom order, the same
// order as a vertical pass over the whole picture, so both give equal bytes.
void AreaResampler::push_row(const std::uint8_t* row) {
  // Rows beyond the source height are ignored. The counter moves on even for a row without
  // targets, which keeps later rows matched to their weights.
  if (next_row_ >= h_) return;
  const auto& targets = row_targets_[next_row_++];
  if (targets.empty()) return;
  for (std::uint32_t x = 0; x < nw_; ++x) {
    const Span& s = xs_[x];
    for (std::uint32_t c = 0; c < ch_; ++c) {
      float sum = 0;
      const std::uint8_t* p = row + std::size_t(s.first) * ch_ + c;
      for (std::size_t k = 0; k < s.weights.size(); ++k) sum += s.weights[k] * p[k * ch_];
      line_[std::size_t(x) * ch_ + c] = sum;
    }
  }
  const std::size_t stride = std::size_t(nw_) * ch_;
  for (const auto& [oy, wgt] : targets) {
    float* out = acc_.data() + oy * stride;
    for (std::size_t i = 0; i < stride; ++i) out[i] += wgt * line_[i];
  }
}

Bytes AreaResampler::finish() {
  Bytes out(acc_.size());
  // Adding 0.5 before the cast rounds to nearest, and the clamp keeps a full-white sum of 255.5 at
  // 255.
  for (std::size_t i = 0; i < acc_.size(); ++i)
    out[i] = static_cast<std::uint8_t>(std::clamp(acc_[i] + 0.5f, 0.0f, 255.0f));
  return out;
}

}  // namespace qm::pixels
