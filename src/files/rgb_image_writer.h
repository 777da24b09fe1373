#pragma once
// Saves 8-bit RGB pixels in the image format named by a file's extension.
#include <cstdint>
#include <filesystem>

#include "base/bytes.h"
#include "base/result.h"

namespace qm {

inline constexpr const char* kNoPixels = "The picture cannot be saved: it has no pixels.";

enum class RgbFormat { kTiff, kPng };

// ".tif" and ".tiff" give TIFF, ".png" gives PNG, in any letter case; any other
// extension fails with a message naming it.
Result<RgbFormat> rgb_format_for(const std::filesystem::path& path);

// Writes `rgb` (width × height × 3 bytes) to `file` with the codec's ordinary
// settings (uncompressed TIFF strips, default PNG compression). Fails with
// the codec's message.
Status save_rgb8(const std::filesystem::path& file, RgbFormat format, ByteSpan rgb,
                 std::uint32_t width, std::uint32_t height);

}  // namespace qm
