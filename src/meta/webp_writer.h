#pragma once
// WebP exports: lossy WebP encoded from the rendered RGBA pixels, written as a
// canvas encoder writes it, with no camera details and no colour profile.
#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"

namespace qm {

// The largest side a WebP picture can have.
inline constexpr std::uint32_t kWebpMaxSide = 16383;

// A whole WebP file of `rgba` (width · height pixels, R, G, B, A, rows top
// first) at `quality` 0..100: the picture alone (with its alpha when any
// pixel is not opaque), without EXIF, XMP or ICCP chunks. Fails with
// "bad width", "bad height", the too-large message, "pixel size mismatch",
// "bad quality" or the encoder's message.
Result<Bytes> encode_webp_export(std::uint32_t width, std::uint32_t height, ByteSpan rgba, std::uint32_t quality);

}  // namespace qm
