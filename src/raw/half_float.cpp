// Float to IEEE 754 half precision, round to nearest with ties to even, in
// plain integer arithmetic so the bits never depend on the processor.
#include <bit>
#include <cstring>

#include "raw/buffer.h"
#include "raw/develop.h"
#include "raw/par_chunks.h"

namespace qm::raw {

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

std::vector<std::uint16_t> to_half_floats(std::span<const float> pixels, std::size_t width) {
  std::vector<std::uint16_t> out = zeroed_buffer<std::uint16_t>(pixels.size());
  const float* src = pixels.data();
  par_chunks(std::span<std::uint16_t>(out), std::max<std::size_t>(3 * width, 1),
             [&](std::span<std::uint16_t> chunk, std::size_t c, std::size_t rows) {
               const std::size_t start = c * rows * std::max<std::size_t>(3 * width, 1);
               for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = float_to_half(src[start + i]);
             });
  return out;
}

}  // namespace qm::raw
