#include "raw/sensor_levels.h"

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
      std::memcpy(&h, in + i, sizeof h);
      const V v = __builtin_convertvector(h, V);
      lanes::store(out + i, lanes::at_least_zero<V>((v - b) / d));
    }
  }
  for (; i < n; ++i) {
    const std::size_t k = i % period;
    const float v = (static_cast<float>(in[i]) - black[k]) / divisor[k];
    out[i] = v > 0.0f ? v : 0.0f;
  }
}

void normalise_row_4(const std::uint16_t* in, float* out, std::size_t n, const float* black, const float* divisor,
                     std::size_t period) {
  normalise_row<lanes::F4>(in, out, n, black, divisor, period);
}

#if defined(__x86_64__) || defined(__i386__)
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
  for (; i < n; ++i) {
    const std::size_t k = i % period;
    const double v = (static_cast<double>(in[i]) - black[k]) / divisor[k];
    out[i] = v > 0.0 ? static_cast<float>(v) : 0.0f;
  }
}

}  // namespace

void normalise_samples(const std::uint16_t* samples, std::size_t row_samples, const FrameRect& area,
                       std::size_t spp, const SensorLevels& levels, std::span<float> out) {
  const std::size_t n = area.width * spp;
  const bool exact = !levels.exact_black.empty();
  bool eight = false;
#if defined(__x86_64__) || defined(__i386__)
  eight = lanes::eight_lanes();
#endif
  par_chunks(out, n, [&](std::span<float> chunk, std::size_t c, std::size_t rows) {
    const std::size_t nrows = chunk.size() / n;
    for (std::size_t r = 0; r < nrows; ++r) {
      const std::size_t y = c * rows + r;
      const std::uint16_t* in = samples + (area.y + y) * row_samples + area.x * spp;
      float* o = chunk.data() + r * n;
      const std::size_t phase = (y % levels.rows) * levels.period;
      if (exact) {
        normalise_row_exact(in, o, n, levels.exact_black.data() + phase, levels.exact_divisor.data() + phase,
                            levels.period);
        continue;
      }
      const float* bl = levels.black.data() + phase;
      const float* dv = levels.divisor.data() + phase;
#if defined(__x86_64__) || defined(__i386__)
      if (eight) {
        normalise_row_8(in, o, n, bl, dv, levels.period);
        continue;
      }
#endif
      normalise_row_4(in, o, n, bl, dv, levels.period);
    }
  });
}

}  // namespace qm::raw
