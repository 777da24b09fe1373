#pragma once
// RGB to PNG through libpng, written through the caller's byte sink.
#include <cstdint>
#include <functional>

#include "base/bytes.h"
#include "base/result.h"

namespace qm::pixels {

struct PngPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned depth = 8;  // bits per sample: 8, or 16 stored little-endian
  ByteSpan pixels;     // rows top first, samples R, G, B
  ByteSpan profile;    // an ICC profile for an iCCP chunk named "sRGB", or none
};

// Answers false when it could not take the bytes; the encode then fails.
using PngSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// libpng's default compression and filters, no interlacing. The caller
// checks sizes; fails with libpng's message ("Write Error" when the sink
// refused bytes).
Status encode_png(const PngPicture& picture, const PngSink& sink);

}  // namespace qm::pixels
