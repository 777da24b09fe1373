/*
 * Tests picture sizes against the decode budget and turns decoded samples into 8-bit RGB or RGBA.
 * The two allocating converters size a buffer and hand it to convert_to8, which reads samples of
 * any kind through sample8.
 */
#include "image/picture.h"

#include <cmath>
#include <cstring>

namespace qm::image {

bool fits_budget(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                 std::uint64_t sample_bytes) {
  const std::uint64_t per_row = channels * sample_bytes;
  // An empty picture fits, and leaving here also keeps zero out of the divisions below.
  if (width == 0 || height == 0 || per_row == 0) return true;
  // Dividing the budget keeps the product with width from overflowing. At 8 bytes a pixel the
  // width may reach 67108864, and past this line width * per_row is at most the budget.
  if (width > kDecodeBudget / per_row) return false;
  return height <= kDecodeBudget / (width * per_row);
}

const char* budget_message() { return "Memory limit exceeded: the picture needs more than 512 MiB to decode"; }

namespace {

std::uint8_t sample8(const Picture& p, std::size_t index) {
  const std::uint8_t* at = p.data.data() + index * p.sample_bytes();
  switch (p.kind) {
    case SampleKind::U8:
      return *at;
    case SampleKind::U16: {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1.
      return static_cast<std::uint8_t>((std::uint32_t(v) * 255 + 32767) / 65535);
    }
    case SampleKind::F32: {
      float v;
      std::memcpy(&v, at, 4);
      if (!(v > 0.0f)) return 0;  // NaN and negatives
      if (v >= 1.0f) return 255;
      return static_cast<std::uint8_t>(std::lround(v * 255.0f));
    }
  }
  return 0;
}

}  // namespace

void convert_to8(const Picture& p, std::uint32_t out_channels, std::uint8_t* out) {
  const std::size_t n = std::size_t(p.width) * p.height;
  const std::uint32_t c = p.channels;
  if (p.kind == SampleKind::U8 && c == out_channels) {
    std::memcpy(out, p.data.data(), n * c);
    return;
  }
  // Three colour bytes are written per pixel, so out_channels must be 3 or 4 here.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t s = i * c;
    std::uint8_t* o = out + i * out_channels;
    if (c <= 2) {
      o[0] = o[1] = o[2] = sample8(p, s);
    } else {
      o[0] = sample8(p, s);
      o[1] = sample8(p, s + 1);
      o[2] = sample8(p, s + 2);
    }
    if (out_channels == 4) o[3] = (c == 2 || c == 4) ? sample8(p, s + c - 1) : 255;
  }
}

namespace {
Bytes convert(const Picture& p, std::uint32_t out_channels) {
  Bytes out(std::size_t(p.width) * p.height * out_channels);
  convert_to8(p, out_channels, out.data());
  return out;
}
}  // namespace

Bytes to_rgba8(const Picture& picture) { return convert(picture, 4); }
Bytes to_rgb8(const Picture& picture) { return convert(picture, 3); }

}  // namespace qm::image
