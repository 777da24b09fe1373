#pragma once
// A decoded picture in the decoder's own sample layout, and the fixed
// limits every decode of an ordinary image file works within.
#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace qm::image {

enum class SampleKind : std::uint8_t { U8, U16, F32 };

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  SampleKind kind = SampleKind::U8;
  // Rows from the top down, each left to right, no padding; U16 and F32
  // samples in the machine's byte order.
  std::vector<std::uint8_t> data;

  std::size_t sample_bytes() const { return kind == SampleKind::U8 ? 1 : kind == SampleKind::U16 ? 2 : 4; }
  std::size_t pixel_bytes() const { return channels * sample_bytes(); }
};

// All buffers of one decode together stay within this.
inline constexpr std::uint64_t kDecodeBudget = 512ull << 20;

// Whether a w x h picture of that layout fits the budget; the message when not.
bool fits_budget(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                 std::uint64_t sample_bytes);
const char* budget_message();

// 8-bit RGBA (alpha 255 where the picture has none) and 8-bit RGB (alpha
// dropped): grey is copied into all three, wider samples are scaled from
// their full range, floats clamped to 0..1.
Bytes to_rgba8(const Picture& picture);
Bytes to_rgb8(const Picture& picture);
// The same, written to out (width x height x channels bytes).
void convert_to8(const Picture& picture, std::uint32_t out_channels, std::uint8_t* out);

}  // namespace qm::image
