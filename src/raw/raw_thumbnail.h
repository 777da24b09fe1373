#pragma once
// Small 8-bit RGB pictures of RAW files: from the camera's own preview when
// it is large enough, else from the developed sensor data (sharing the
// decode cache with the RAW loader).
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace qm::raw {

struct Rgb8Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes pixels;  // R, G, B per pixel, rows top to bottom
};

// A picture that fits inside edge x edge (smaller ones are enlarged).
Result<Rgb8Image> raw_thumbnail(const std::string& path, std::uint32_t edge);

// The sRGB encoding of a linear value, 0..1 clamped, as a byte.
std::uint8_t linear_to_srgb8(float v);

// Baseline/progressive JPEG to 8-bit RGB, decoded at the smallest DCT scale
// that still covers `at_least` x `at_least` after fitting (0: full size).
Result<Rgb8Image> decode_jpeg_rgb8(ByteSpan jpeg, std::uint32_t at_least = 0);

// The EXIF orientation transform (2 mirror, 3 half turn, 4 flip, 5
// transpose, 6 quarter turn clockwise, 7 transverse, 8 counter-clockwise).
Rgb8Image orient(const Rgb8Image& picture, std::uint32_t orientation);

// Fits inside edge x edge by area-averaging resampling.
Rgb8Image fit_to_edge(const Rgb8Image& picture, std::uint32_t edge);

}  // namespace qm::raw
