#pragma once
// Panasonic RW2: private tags of the first directory, the block-coded sensor
// data, the camera's framing and its lens distortion record.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "raw/camera_colour.h"
#include "raw/develop.h"
#include "raw/tiff.h"

namespace qm::raw {

Result<DevelopedImage> decode_rw2(const TiffView& view, const Ifd& ifd0, PixelTarget target = PixelForm::Float);

std::array<float, 3> panasonic_black_levels(const TiffView& view, const Ifd& ifd0);
std::optional<std::uint32_t> panasonic_white_level(const TiffView& view, const Ifd& ifd0);
std::optional<LensRecord> panasonic_distortion(std::size_t w, std::size_t h, ByteSpan record);

}  // namespace qm::raw
