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
#include "raw/develop.h"
#include "raw/tiff.h"

namespace qm::raw {


Result<DevelopedImage> decode_cr2(const TiffView& view, const Ifd& ifd0, PixelForm form = PixelForm::Float);

struct ModelMatrix {
  std::array<double, 9> xyz_to_camera{};
  bool generic = false;
};
ModelMatrix matrix_for_model(std::string_view model);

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

// Fails when the greens do not sit where the layout puts them.
Status check_bayer_layout(std::span<const float> plane, std::size_t w, std::size_t aw, std::size_t ah,
                          bool green_on_diagonal);

}  // namespace qm::raw
