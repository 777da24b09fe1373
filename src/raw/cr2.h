#pragma once
// Canon CR2: the lossless JPEG sensor stream with its vertical slices, levels
// measured from the samples, the model's colour matrix and the camera's own
// white balance.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "raw/camera_colour.h"
#include "raw/develop.h"
#include "raw/tiff.h"

namespace qm::raw {

Result<DevelopedImage> decode_cr2(const TiffView& view, const Ifd& ifd0, PixelTarget target = PixelForm::Float);


// Inclusive sample rectangle of the reassembled raw image.
struct SensorArea {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct Cr2Levels {
  std::array<double, 4> black{};
  double white = 0;
};
Result<Cr2Levels> estimate_cr2_levels(std::span<const std::uint16_t> raw, std::uint32_t w, std::uint32_t h,
                                      const SensorArea& area, ByteSpan strip);


}  // namespace qm::raw
