// Float to IEEE 754 half precision, round to nearest with ties to even, in
// plain integer arithmetic so the bits never depend on the processor.
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raw/buffer.h"
#include "raw/develop.h"
#include "raw/lanes.h"
#include "raw/par_chunks.h"

namespace qm::raw {

float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
  const std::uint32_t exp = (h >> 10) & 0x1F;
  std::uint32_t mant = h & 0x3FF;
  if (exp == 0) {
    if (mant == 0) return std::bit_cast<float>(sign);
    // Subnormal half: normalise into a float.
    int e = -1;
    do {
      ++e;
      mant <<= 1;
    } while ((mant & 0x400) == 0);
    return std::bit_cast<float>(sign | std::uint32_t(127 - 15 - e) << 23 | (mant & 0x3FF) << 13);
  }
  if (exp == 31) return std::bit_cast<float>(sign | 0x7F800000u | mant << 13);
  return std::bit_cast<float>(sign | (exp + 112) << 23 | mant << 13);
}

std::uint16_t float_to_half(float v) {
  // min(v, 64) where a NaN compares as larger: it becomes 64 too.
  if (!(v <= 64.0f)) v = 64.0f;
  std::uint32_t x = std::bit_cast<std::uint32_t>(v);
  const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
  x &= 0x7FFFFFFFu;
  std::uint16_t h;
  if (x >= 0x47800000u) {  // too large for a half (only reachable for negatives)
    h = x > 0x7F800000u ? 0x7E00 : 0x7C00;
  } else if (x < 0x38800000u) {  // below the smallest normal half: subnormal or zero
    // Adding 0.5 lines the half's subnormal unit up with the float's last
    // mantissa bit, so the hardware addition does the rounding.
    const float shifted = std::bit_cast<float>(x) + 0.5f;
    h = static_cast<std::uint16_t>(std::bit_cast<std::uint32_t>(shifted) - 0x3F000000u);
  } else {
    const std::uint32_t odd = (x >> 13) & 1u;
    x += 0xC8000FFFu;  // rebias the exponent (15 - 127) and add just under half a unit
    x += odd;
    h = static_cast<std::uint16_t>(x >> 13);
  }
  return static_cast<std::uint16_t>(h | sign);
}

namespace {

#if defined(__SSE2__)
// float_to_half on four values at once, step for step: the same integer
// arithmetic and the same single-precision addition for subnormals.
inline __m128i four_halves(__m128 v) {
  const __m128 limit = _mm_set1_ps(64.0f);
  const __m128 le = _mm_cmple_ps(v, limit);  // false for NaN, which becomes 64 too
  v = _mm_or_ps(_mm_and_ps(le, v), _mm_andnot_ps(le, limit));
  __m128i x = _mm_castps_si128(v);
  const __m128i sign = _mm_and_si128(_mm_srli_epi32(x, 16), _mm_set1_epi32(0x8000));
  x = _mm_and_si128(x, _mm_set1_epi32(0x7FFFFFFF));
  // x is at most 0x7FFFFFFF here, so signed comparisons order it correctly.
  const __m128i big = _mm_cmpgt_epi32(x, _mm_set1_epi32(0x477FFFFF));
  const __m128i nan = _mm_cmpgt_epi32(x, _mm_set1_epi32(0x7F800000));
  const __m128i small = _mm_cmplt_epi32(x, _mm_set1_epi32(0x38800000));
  const __m128i h_big = _mm_or_si128(_mm_and_si128(nan, _mm_set1_epi32(0x7E00)),
                                     _mm_andnot_si128(nan, _mm_set1_epi32(0x7C00)));
  const __m128i h_small = _mm_sub_epi32(_mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(x), _mm_set1_ps(0.5f))),
                                        _mm_set1_epi32(0x3F000000));
  const __m128i odd = _mm_and_si128(_mm_srli_epi32(x, 13), _mm_set1_epi32(1));
  const __m128i h_normal = _mm_srli_epi32(
      _mm_add_epi32(_mm_add_epi32(x, _mm_set1_epi32(static_cast<int>(0xC8000FFFu))), odd), 13);
  __m128i h = _mm_or_si128(_mm_and_si128(small, h_small), _mm_andnot_si128(small, h_normal));
  h = _mm_or_si128(_mm_and_si128(big, h_big), _mm_andnot_si128(big, h));
  h = _mm_and_si128(_mm_or_si128(h, sign), _mm_set1_epi32(0xFFFF));
  // Sign-extend the low 16 bits so that the saturating pack keeps them as they are.
  return _mm_srai_epi32(_mm_slli_epi32(h, 16), 16);
}
#endif

void halves_into(const float* src, std::uint16_t* dst, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const __m128i a = four_halves(_mm_loadu_ps(src + i));
    const __m128i b = four_halves(_mm_loadu_ps(src + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(a, b));
  }
#endif
  for (; i < n; ++i) dst[i] = float_to_half(src[i]);
}

template <class V>
[[gnu::always_inline]] inline void floats_from(const std::uint16_t* src, float* dst, std::size_t n) {
  constexpr int N = lanes::count<V>;
  std::size_t i = 0;
  for (; i + N <= n; i += N) lanes::store(dst + i, lanes::floats_of_halves<V>(lanes::load_halves<V>(src + i)));
  for (; i < n; ++i) dst[i] = half_to_float(src[i]);
}

void floats_4(const std::uint16_t* src, float* dst, std::size_t n) { floats_from<lanes::F4>(src, dst, n); }

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void floats_8(const std::uint16_t* src, float* dst, std::size_t n) {
  floats_from<lanes::F8>(src, dst, n);
}
#endif

}  // namespace

void halves_to_floats(const std::uint16_t* src, float* dst, std::size_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (lanes::eight_lanes()) return floats_8(src, dst, n);
#endif
  floats_4(src, dst, n);
}

HalfPixels to_half_floats(std::span<const float> pixels, std::size_t width) {
  HalfPixels out = scratch_plane<std::uint16_t>(pixels.size());  // the workers write every element
  const float* src = pixels.data();
  par_chunks(std::span<std::uint16_t>(out), std::max<std::size_t>(3 * width, 1),
             [&](std::span<std::uint16_t> chunk, std::size_t c, std::size_t rows) {
               const std::size_t start = c * rows * std::max<std::size_t>(3 * width, 1);
               halves_into(src + start, chunk.data(), chunk.size());
             });
  return out;
}

}  // namespace qm::raw
