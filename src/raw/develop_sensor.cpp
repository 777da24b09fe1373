#include "raw/develop_sensor.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "raw/par_chunks.h"

namespace qm::raw {
namespace {

// A layout judged over one 2x2 cell in every 8x8 block: the greens of a
// right guess differ less across their diagonal than the other two sites do,
// so this much more on the greens' side says the guess is wrong.
constexpr std::size_t LAYOUT_CHECK_STEP = 8;
constexpr double LAYOUT_CHECK_MARGIN = 1.05;

std::vector<float> grey_to_rgb(std::span<const float> grey) {
  std::vector<float> out = zeroed_buffer<float>(3 * grey.size());
  for (std::size_t i = 0; i < grey.size(); ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = grey[i];
  return out;
}

// Demosaicing normalises the samples row by row and runs the colour step,
// the crop and the turn as it writes.
Result<DevelopedImage> develop_mosaic(SensorSamples& sensor, const SensorLevels& levels, SensorDevelopment& how,
                                      PixelTarget target) {
  const std::size_t w = sensor.area.width, h = sensor.area.height;
  const RowNormaliser rows(sensor.data(), sensor.row_samples, sensor.area, 1, levels);
  if (how.check_pattern)
    if (auto ok = check_bayer_layout(rows, w, h, how.pattern.p[0] == 1); !ok) return std::move(ok).take_error();

  const ColourStep colour = prepare_colour(how.white_balance, how.matrix, how.gain);
  DevelopedImage image;
  const FrameRect kept = how.crop.value_or(FrameRect{0, 0, w, h});
  if (auto ok = develop_bayer(rows, h, how.pattern, colour, Placement{kept, how.orientation}, target, image); !ok)
    return std::move(ok).take_error();
  sensor.release();
  if (how.camera_frame) image.camera_frame = turn_frame(*how.camera_frame, kept.width, kept.height, how.orientation);
  return image;
}

// Grey and RGB samples: the picture is made, cut, coloured and turned one
// stage after another, and always kept whole.
Result<DevelopedImage> develop_pixels(SensorSamples& sensor, const SensorLevels& levels, SensorDevelopment& how,
                                      PixelForm form) {
  const std::size_t aw = sensor.area.width, ah = sensor.area.height, spp = sensor.samples_per_pixel;
  DevelopedImage image;
  std::vector<float>& rgb = image.pixels;
  if (how.layout == SensorLayout::Rgb) {
    // The normalised samples are the picture itself.
    rgb = zeroed_buffer<float>(aw * ah * spp);
    normalise_samples(sensor.data(), sensor.row_samples, sensor.area, spp, levels, rgb);
    sensor.release();
  } else {
    // Grey expansion replaces the plane, which needs no zero-fill.
    ScratchPlane<float> grey = scratch_plane<float>(aw * ah);
    normalise_samples(sensor.data(), sensor.row_samples, sensor.area, spp, levels, grey);
    sensor.release();
    rgb = grey_to_rgb(grey);
  }

  const FrameRect kept = how.crop.value_or(FrameRect{0, 0, aw, ah});
  if (!(kept == FrameRect{0, 0, aw, ah})) {
    // In place: each kept row moves to an earlier or equal position, so a
    // forward walk never overwrites a row it has still to move.
    for (std::size_t y = 0; y < kept.height; ++y)
      std::memmove(rgb.data() + 3 * y * kept.width, rgb.data() + 3 * ((kept.y + y) * aw + kept.x),
                   3 * kept.width * sizeof(float));
    rgb.resize(3 * kept.width * kept.height);
  }
  apply_colour(rgb, 3 * kept.width, how.white_balance, how.matrix, how.gain);
  if (form == PixelForm::Half) {
    image.halves = to_half_floats(rgb, kept.width);
    std::vector<float>().swap(rgb);
  }
  image.width = kept.width;
  image.height = kept.height;
  image.camera_frame = how.camera_frame;
  return apply_orientation(std::move(image), how.orientation);
}

}  // namespace

Result<DevelopedImage> develop_sensor(SensorSamples sensor, const SensorLevels& levels, SensorDevelopment how,
                                      PixelTarget target) {
  auto developed = how.layout == SensorLayout::Bayer ? develop_mosaic(sensor, levels, how, target)
                                                     : develop_pixels(sensor, levels, how, target.form);
  if (!developed) return developed;
  DevelopedImage& image = developed.value();
  image.lens = how.lens;
  image.generic_profile = how.generic_profile;
  return developed;
}

Status check_bayer_layout(const RowNormaliser& rows, std::size_t aw, std::size_t ah, bool green_on_diagonal) {
  const std::size_t across = aw >= 2 ? (aw - 2) / LAYOUT_CHECK_STEP + 1 : 0;
  const std::size_t down = ah >= 2 ? (ah - 2) / LAYOUT_CHECK_STEP + 1 : 0;
  // The cells' differences across each diagonal are found by the stage's
  // workers; the sums are taken afterwards in the cells' order, so they are
  // one thread's sums.
  ScratchPlane<float> d1(across * down), d2(across * down);
  par_rows(down, [&](std::size_t first, std::size_t count) {
    for (std::size_t cy = first; cy < first + count; ++cy)
      for (std::size_t cx = 0; cx < across; ++cx) {
        const std::size_t bx = cx * LAYOUT_CHECK_STEP, by = cy * LAYOUT_CHECK_STEP;
        d1[cy * across + cx] = std::fabs(rows.value(bx + 1, by) - rows.value(bx, by + 1));
        d2[cy * across + cx] = std::fabs(rows.value(bx, by) - rows.value(bx + 1, by + 1));
      }
  });
  double green = 0, other = 0;
  for (std::size_t i = 0; i < d1.size(); ++i) {
    green += green_on_diagonal ? d2[i] : d1[i];
    other += green_on_diagonal ? d1[i] : d2[i];
  }
  if (green > LAYOUT_CHECK_MARGIN * other) return fail("this sensor's colour layout is not the expected one");
  return ok_status();
}

}  // namespace qm::raw
