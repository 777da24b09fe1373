#pragma once
// WebP exports: lossy WebP encoded from the rendered RGBA pixels, with the
// export's EXIF fields and the sRGB profile in their own chunks.
#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "meta/exif.h"

namespace qm {

// The largest side a WebP picture can have.
inline constexpr std::uint32_t kWebpMaxSide = 16383;

// A whole WebP file of `rgba` (width · height pixels, R, G, B, A, rows top
// first) at `quality` 0..100: an extended file with an ICCP chunk holding
// `profile`, the picture (with its alpha when any pixel is not opaque) and an
// EXIF chunk holding `fields` as a TIFF structure. Fails with "bad width",
// "bad height", the too-large message, "pixel size mismatch", "bad quality"
// or the encoder's message.
Result<Bytes> encode_webp_export(std::uint32_t width, std::uint32_t height, ByteSpan rgba, std::uint32_t quality,
                                 const std::vector<ExifField>& fields, ByteSpan profile);

}  // namespace qm
