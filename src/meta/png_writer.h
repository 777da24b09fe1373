#pragma once
// RGB PNG exports: the picture and the sRGB profile, no camera details.
#include <cstdint>
#include <filesystem>

#include "base/bytes.h"
#include "base/result.h"

namespace qm {

// Writes an RGB PNG of `pixels` (rows top first, samples R, G, B of `depth`
// 8 or 16 bits; 16-bit samples little-endian as the front end sends them)
// with the profile in an iCCP chunk. Creates or replaces `target`. Fails
// with the system's error text or the encoder's message.
Status write_png_export(const std::filesystem::path& target, std::uint32_t width, std::uint32_t height,
                        unsigned depth, ByteSpan pixels, ByteSpan profile);

}  // namespace qm
