#pragma once
// 8-bit RGB to lossless WebP through libwebp.
#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"

namespace qm::pixels {

// A whole lossless WebP file of `rgb` (width × height × 3 bytes, rows top
// first), with libwebp's default effort. The caller checks sizes.
Result<Bytes> encode_webp_lossless(ByteSpan rgb, std::uint32_t width, std::uint32_t height);

}  // namespace qm::pixels
