#pragma once
// Fixed-width lanes of floats for the per-pixel stages, written with the
// compiler's vector extensions so that one kernel compiles for 4 lanes (SSE2,
// every x86-64) and 8 lanes (AVX2, chosen at run time). Every operation here
// is the lane-wise twin of a scalar one in the stage it serves, in the same
// order, with no reciprocal estimates and no fused multiply-add: the lanes
// give the scalar code's bits exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace qm::raw::lanes {

using F4 = float __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using U4 = std::uint32_t __attribute__((vector_size(16)));
using U8 = std::uint32_t __attribute__((vector_size(32)));
using H4 = std::uint16_t __attribute__((vector_size(8)));
using H8 = std::uint16_t __attribute__((vector_size(16)));

template <class V>
inline constexpr int count = sizeof(V) / sizeof(float);

// The mask type of comparisons between V and the matching unsigned lanes.
template <class V>
using Mask = decltype(V{} < V{});
template <class V>
using Bits = std::conditional_t<sizeof(V) == 16, U4, U8>;

template <class V>
[[gnu::always_inline]] inline V load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void store(float* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline V splat(float s) {
  return V{} + s;
}

template <class V>
[[gnu::always_inline]] inline V select(Mask<V> m, V a, V b) {
  return m ? a : b;
}

template <class V>
[[gnu::always_inline]] inline V abs(V v) {
  return reinterpret_cast<V>(reinterpret_cast<Bits<V>>(v) & 0x7FFFFFFFu);
}

// (b < a || a != a) ? b : a, and the same with >: min and max that ignore a
// NaN operand the way the scalar stages do.
template <class V>
[[gnu::always_inline]] inline V min_of(V a, V b) {
  return select<V>((b < a) | (a != a), b, a);
}
template <class V>
[[gnu::always_inline]] inline V max_of(V a, V b) {
  return select<V>((b > a) | (a != a), b, a);
}

// v > 0 ? v : 0 (a NaN becomes 0).
template <class V>
[[gnu::always_inline]] inline V at_least_zero(V v) {
  return select<V>(v > 0.0f, v, V{});
}

// float_to_half of every lane, as 32-bit lanes holding the 16-bit patterns:
// the same integer steps and the same single-precision addition for
// subnormals as the scalar conversion.
template <class V>
[[gnu::always_inline]] inline Bits<V> halves(V v) {
  using U = Bits<V>;
  v = select<V>(v <= 64.0f, v, splat<V>(64.0f));  // a NaN becomes 64 too
  U x = reinterpret_cast<U>(v);
  const U sign = (x >> 16) & 0x8000u;
  x &= 0x7FFFFFFFu;
  const U h_big = (x > 0x7F800000u) ? U{} + 0x7E00u : U{} + 0x7C00u;
  const U h_small = reinterpret_cast<U>(reinterpret_cast<V>(x) + 0.5f) - 0x3F000000u;
  const U h_normal = (x + 0xC8000FFFu + ((x >> 13) & 1u)) >> 13;
  U h = (x < 0x38800000u) ? h_small : h_normal;
  h = (x >= 0x47800000u) ? h_big : h;
  return (h | sign) & 0xFFFFu;
}

// half_to_float of the 16-bit patterns in `h`'s lanes: the same exact values
// (a subnormal half is its mantissa times 2^-24, which a float holds exactly).
template <class V>
[[gnu::always_inline]] inline V floats_of_halves(Bits<V> h) {
  using U = Bits<V>;
  const U sign = (h & 0x8000u) << 16;
  const U exp = (h >> 10) & 0x1Fu;
  const U mant = h & 0x3FFu;
  const U normal = sign | (exp + 112u) << 23 | mant << 13;
  const U special = sign | 0x7F800000u | mant << 13;
  const V tiny = __builtin_convertvector(mant, V) * 5.9604644775390625e-08f;
  const U subnormal = sign | reinterpret_cast<U>(tiny);
  return reinterpret_cast<V>(exp == 0u ? subnormal : (exp == 31u ? special : normal));
}

template <class V>
[[gnu::always_inline]] inline Bits<V> load_halves(const std::uint16_t* p) {
  using H = std::conditional_t<sizeof(V) == 16, H4, H8>;
  H h;
  std::memcpy(&h, p, sizeof h);
  return __builtin_convertvector(h, Bits<V>);
}

// Whether the 8-lane (AVX2) kernels run: where the processor has AVX2, unless
// QM_RAW_LANES=4 asks for 4 lanes, so that tests can check both against the
// same digests on one machine. The bits are the same either way.
inline bool eight_lanes() {
#if defined(__x86_64__) || defined(__i386__)
  const char* forced = std::getenv("QM_RAW_LANES");
  return __builtin_cpu_supports("avx2") && !(forced && std::string_view(forced) == "4");
#else
  return false;
#endif
}

}  // namespace qm::raw::lanes
