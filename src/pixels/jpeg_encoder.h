#pragma once
// 8-bit RGB to JPEG through libjpeg-turbo.
#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace qm::pixels {

inline constexpr std::uint32_t kJpegMaxSide = 65535;

// The message for a size the encoder cannot write, or nothing when it can.
std::optional<std::string> jpeg_size_error(std::uint64_t width, std::uint64_t height);

// The thumbnail JPEG: baseline, quality 82 with the standard tables, no
// chroma subsampling, JFIF 1.02 and no metadata, segments in a fixed order
// (SOI, APP0, SOF0, DQT 0, DQT 1, DHT x4, SOS, data, EOI).
Result<Bytes> encode_thumbnail_jpeg(ByteSpan rgb, std::uint32_t width, std::uint32_t height);

// Baseline JPEG with libjpeg's default settings at `quality`; sizes libjpeg
// cannot write fail with its own message.
Result<Bytes> encode_jpeg(ByteSpan rgb, std::uint32_t width, std::uint32_t height, int quality);

}  // namespace qm::pixels
