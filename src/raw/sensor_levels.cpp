/*
 * Turns rows of 16-bit samples into floats by subtracting a black level, dividing, and clamping at
 * 0. normalise_samples builds one RowNormaliser and lets par_chunks hand out blocks of rows; row
 * then locates the input and the phase of the levels, and picks the double-precision loop or a
 * float loop of eight or four lanes. value repeats the same arithmetic for a single sample. The
 * normaliser keeps pointers to the samples and the levels, so both must outlive it.
 */
#include "raw/sensor_levels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "raw/lanes.h"
#include "raw/par_chunks.h"

namespace qm::raw {
namespace {

// One row of n samples; `black` and `divisor` hold the row's period. Lanes
// take a period that divides their count; each lane does the scalar's
// subtraction and division, so the bits match.
template <class V>
[[gnu::always_inline]] inline void normalise_row(const std::uint16_t* in, float* out, std::size_t n,
                                                 const float* black, const float* divisor, std::size_t period) {
  constexpr int N = lanes::count<V>;
  std::size_t i = 0;
  // Each vector starts at a multiple of N, so lane k stays on entry k % period only when the
  // period divides N. With N = 4 and period 2 the lanes hold entries 0, 1, 0, 1; with period 3 the
  // scalar loop below does the whole row.
  if (N % period == 0) {
    float bl[N], dv[N];
    for (int k = 0; k < N; ++k) {
      bl[k] = black[k % period];
      dv[k] = divisor[k % period];
    }
    const V b = lanes::load<V>(bl), d = lanes::load<V>(dv);
    using H = std::conditional_t<N == 4, lanes::H4, lanes::H8>;
    for (; i + N <= n; i += N) {
      H h;
      // Copied because in + i is aligned for one 16-bit sample, not necessarily for H.
      std::memcpy(&h, in + i, sizeof h);
      const V v = __builtin_convertvector(h, V);
      lanes::store(out + i, lanes::at_least_zero<V>((v - b) / d));
    }
  }
  // Takes over where the vectors stopped: with N = 8 and n = 30 they cover 0..23 and this loop
  // does 24..29. As i counts from the row's start, i % period still names the right entry.
  for (; i < n; ++i) {
    const std::size_t k = i % period;
    const float v = (static_cast<float>(in[i]) - black[k]) / divisor[k];
    // The comparison is false for NaN, so 0 / 0 also becomes 0.
    out[i] = v > 0.0f ? v : 0.0f;
  }
}

void normalise_row_4(const std::uint16_t* in, float* out, std::size_t n, const float* black, const float* divisor,
                     std::size_t period) {
  normalise_row<lanes::F4>(in, out, n, black, divisor, period);
}

#if defined(__x86_64__) || defined(__i386__)
// The always_inline template is compiled here with AVX2 enabled, so row may call this only when
// eight_ is set.
[[gnu::target("avx2")]] void normalise_row_8(const std::uint16_t* in, float* out, std::size_t n, const float* black,
                                             const float* divisor, std::size_t period) {
  normalise_row<lanes::F8>(in, out, n, black, divisor, period);
}
#endif

// The same in double precision, rounded to float at the end.
void normalise_row_exact(const std::uint16_t* in, float* out, std::size_t n, const double* black,
                         const double* divisor, std::size_t period) {
  std::size_t i = 0;
  if (period == 2) {
    // A Bayer row's two sites, pair by pair.
    const double b0 = black[0], b1 = black[1], d0 = divisor[0], d1 = divisor[1];
    for (; i + 2 <= n; i += 2) {
      const double v0 = (static_cast<double>(in[i]) - b0) / d0;
      const double v1 = (static_cast<double>(in[i + 1]) - b1) / d1;
      out[i] = v0 > 0.0 ? static_cast<float>(v0) : 0.0f;
      out[i + 1] = v1 > 0.0 ? static_cast<float>(v1) : 0.0f;
    }
  }
  // Does the last value of an odd row, or the whole row when the period is not 2. For n = 25 the
  // pairs end at 23, and 24 % 2 gives entry 0.
  for (; i < n; ++i) {
    const std::size_t k = i % period;
    const double v = (static_cast<double>(in[i]) - black[k]) / divisor[k];
    out[i] = v > 0.0 ? static_cast<float>(v) : 0.0f;
  }
}

}  // namespace

RowNormaliser::RowNormaliser(const std::uint16_t* samples, std::size_t row_samples, const FrameRect& area,
                             std::size_t spp, const SensorLevels& levels)
    : samples_(samples),
      row_samples_(row_samples),
      area_(area),
      spp_(spp),
      levels_(&levels),
      n_(area.width * spp),
      exact_(!levels.exact_black.empty()),
      eight_(false) {
#if defined(__x86_64__) || defined(__i386__)
  eight_ = lanes::eight_lanes();
#endif
}

void RowNormaliser::row(std::size_t y, float* out) const { row(y, out, 0, n_); }

void RowNormaliser::row(std::size_t y, float* out, std::size_t first, std::size_t end) const {
  const SensorLevels& levels = *levels_;
  // Starting on a whole period keeps every value on its own level.
  first -= first % levels.period;
  end = std::min(end, n_);
  if (first >= end) return;
  const std::size_t n = end - first;
  // No bounds are checked here: the area must lie inside the grid. With 54 samples a row, an area
  // at x = 2, y = 2 and 3 samples a pixel, row 1 starts at 3 * 54 + 6 = 168.
  const std::uint16_t* in = samples_ + (area_.y + y) * row_samples_ + area_.x * spp_ + first;
  out += first;
  // For rows = 2 and period = 2, row 5 has phase 1 and so uses the entries from index 2 on.
  const std::size_t phase = (y % levels.rows) * levels.period;
  if (exact_) {
    normalise_row_exact(in, out, n, levels.exact_black.data() + phase, levels.exact_divisor.data() + phase,
                        levels.period);
    return;
  }
  const float* bl = levels.black.data() + phase;
  const float* dv = levels.divisor.data() + phase;
#if defined(__x86_64__) || defined(__i386__)
  if (eight_) {
    normalise_row_8(in, out, n, bl, dv, levels.period);
    return;
  }
#endif
  normalise_row_4(in, out, n, bl, dv, levels.period);
}

// Must keep the same precision, entry and clamp as row, or the two would disagree in the last
// bits. Neither i nor y is checked.
float RowNormaliser::value(std::size_t i, std::size_t y) const {
  const SensorLevels& levels = *levels_;
  const std::uint16_t s = samples_[(area_.y + y) * row_samples_ + area_.x * spp_ + i];
  const std::size_t k = (y % levels.rows) * levels.period + i % levels.period;
  if (exact_) {
    const double v = (static_cast<double>(s) - levels.exact_black[k]) / levels.exact_divisor[k];
    return v > 0.0 ? static_cast<float>(v) : 0.0f;
  }
  const float v = (static_cast<float>(s) - levels.black[k]) / levels.divisor[k];
  return v > 0.0f ? v : 0.0f;
}

void normalise_samples(const std::uint16_t* samples, std::size_t row_samples, const FrameRect& area,
                       std::size_t spp, const SensorLevels& levels, std::span<float> out) {
  const RowNormaliser rows(samples, row_samples, area, spp, levels);
  const std::size_t n = rows.values_per_row();
  // c * per is the area row at which chunk c begins: with per = 4, row 1 of chunk 2 is area row 9.
  // The row count comes from the chunk's own size, so a shorter chunk is handled as well.
  par_chunks(out, n, [&](std::span<float> chunk, std::size_t c, std::size_t per) {
    const std::size_t nrows = chunk.size() / n;
    for (std::size_t r = 0; r < nrows; ++r) rows.row(c * per + r, chunk.data() + r * n);
  });
}

}  // namespace qm::raw
