#pragma once
// The development every container decoder ends with: its sensor samples and
// what it read about them in, the developed picture out. Normalisation,
// demosaicing with the colour step, the crop and the turn upright, in the
// form the caller asked for.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "raw/buffer.h"
#include "raw/develop.h"
#include "raw/sensor_levels.h"

namespace qm::raw {

// A decoder's sensor samples: a grid of row_samples samples a row (pixels of
// samples_per_pixel samples), held by one of the two owners, of which `area`
// is developed. The samples are let go as soon as they are normalised.
struct SensorSamples {
  std::vector<std::uint16_t> owned;
  ScratchPlane<std::uint16_t> scratch;
  std::size_t row_samples = 0;
  std::size_t samples_per_pixel = 1;
  FrameRect area;

  const std::uint16_t* data() const { return scratch.empty() ? owned.data() : scratch.data(); }
  void release() {
    std::vector<std::uint16_t>().swap(owned);
    ScratchPlane<std::uint16_t>().swap(scratch);
  }
};

// What the samples are: a colour filter mosaic, one grey value a pixel, or
// three values (camera RGB) a pixel.
enum class SensorLayout { Bayer, Grey, Rgb };

// What the decoder read about the picture, beside its samples.
struct SensorDevelopment {
  SensorLayout layout = SensorLayout::Bayer;
  CfaPattern pattern;           // Bayer only
  bool check_pattern = false;   // refuse samples whose greens are not where `pattern` puts them
  std::array<float, 3> white_balance{1, 1, 1};
  std::vector<double> matrix;   // XYZ to camera, 9 values; otherwise the identity
  float gain = 1.0f;
  std::optional<FrameRect> crop;  // kept part of the area, in its pixels; all of it when absent
  std::uint32_t orientation = 1;  // EXIF
  std::optional<FrameRect> camera_frame;  // in the kept part's pixels, before turning
  std::optional<LensRecord> lens;
  bool generic_profile = false;
};

Result<DevelopedImage> develop_sensor(SensorSamples sensor, const SensorLevels& levels, SensorDevelopment how,
                                      PixelTarget target);

// Fails when the greens of a Bayer mosaic (its normalised rows) do not sit
// where the layout puts them, judging the aw x ah values from its corner.
Status check_bayer_layout(const RowNormaliser& rows, std::size_t aw, std::size_t ah, bool green_on_diagonal);

}  // namespace qm::raw
