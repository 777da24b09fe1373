#pragma once
// The stages every format decoder shares once its sensor data is unpacked and
// normalised: demosaicing, white balance and camera colour, orientation, and
// half floats. Pictures are row-major float RGB, R G B interleaved.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "raw/buffer.h"

namespace qm::raw {

// Colour of each site of a 2x2 Bayer cell, (0,0) (1,0) (0,1) (1,1); 0 red,
// 1 green, 2 blue. Photosite (x, y) has colour p[(x % 2) + 2 * (y % 2)].
struct CfaPattern {
  std::array<std::uint8_t, 4> p{};
  std::uint8_t at(std::size_t x, std::size_t y) const { return p[(x & 1) + 2 * (y & 1)]; }
  // Only the layouts with both greens on one diagonal.
  bool supported() const;
};

struct FrameRect {
  std::size_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const FrameRect&) const = default;
};

struct LensRecord {
  float radius = 0, a = 0, b = 0, c = 0, scale = 0;
  bool operator==(const LensRecord&) const = default;
};

// Half-float bit patterns (IEEE binary16 of min(v, 64)), R G B interleaved.
using HalfPixels = ScratchPlane<std::uint16_t>;

// What a decoder hands back: float RGB, or the half floats the loader keeps
// (made inside the colour pass, without a float picture in between).
enum class PixelForm { Float, Half };

// Upright rows of a picture handed out as they are made instead of kept
// whole: `count` rows from `first_row` on, R G B half floats, `width` pixels a
// row. Called from several threads at once and in no order; every row comes
// exactly once. A failure stops the development with that error.
using HalfRowSink = std::function<Status(std::size_t first_row, std::size_t count, std::size_t width,
                                         std::span<const std::uint16_t> halves)>;

// Where a decoder's developed pixels go. With `rows` (Half form only), a
// mosaic picture is handed to it a band of rows at a time and never held
// whole; a picture of another layout is kept whole as usual. The image says
// which happened.
struct PixelTarget {
  PixelTarget(PixelForm f = PixelForm::Float, const HalfRowSink* r = nullptr) : form(f), rows(r) {}
  PixelForm form;
  const HalfRowSink* rows;
};

struct DevelopedImage {
  std::optional<FrameRect> camera_frame;
  std::vector<float> pixels;  // 3 * width * height, in the Float form
  HalfPixels halves;          // 3 * width * height, in the Half form
  std::optional<LensRecord> lens;
  std::size_t width = 0;
  std::size_t height = 0;
  bool generic_profile = false;
  bool handed_out = false;  // the pixels went to the target's row sink; none are held
};

using Matrix3f = std::array<std::array<float, 3>, 3>;

// The per-pixel work of apply_colour, prepared once for a picture.
struct ColourStep {
  std::array<float, 3> wb{};  // normalised so that its smallest value is 1
  Matrix3f to_srgb{};
  float gain = 1.0f;
};

// Bayer plane of W*H sensor values to an RGB picture; with `colour`, each
// pixel also goes through that step (the same as apply_colour afterwards,
// without a second pass over the picture).
Result<std::vector<float>> demosaic(std::span<const float> plane, std::size_t width, std::size_t height,
                                    CfaPattern pattern, const ColourStep* colour = nullptr);

// Where a developed picture goes: cut to `crop` (in sensor-plane pixels),
// then turned upright by the EXIF `orientation` (outside 2..8: as it is).
struct Placement {
  FrameRect crop;
  std::uint32_t orientation = 1;
};

// demosaic with `colour`, cut and turned by `place` as it is written, into
// image.pixels or image.halves by the target's form (half floats: the bits of
// to_half_floats of the float result) or to its row sink, and the upright
// width and height.
Status develop_bayer(std::span<const float> plane, std::size_t width, std::size_t height, CfaPattern pattern,
                     const ColourStep& colour, const Placement& place, PixelTarget target, DevelopedImage& image);

class RowNormaliser;
// The same from sensor samples, `height` rows of rows.values_per_row() values,
// normalised a row at a time by the workers as they reach it: the bits of
// normalising the whole plane first, without the plane.
Status develop_bayer(const RowNormaliser& rows, std::size_t height, CfaPattern pattern, const ColourStep& colour,
                     const Placement& place, PixelTarget target, DevelopedImage& image);

// XYZ-to-camera matrix (9 values, row-major) to a camera-RGB-to-linear-sRGB
// matrix; the identity when the matrix is degenerate.
Matrix3f camera_to_srgb(std::span<const double> matrix);

// White balance (normalised in place so its smallest value is 1), highlight
// blend toward neutral, camera colour to sRGB primaries when the matrix has
// 9 values, and the exposure gain; every output is 0 or above.
void apply_colour(std::span<float> pixels, std::size_t row_length, std::array<float, 3>& white_balance,
                  std::span<const double> matrix, float gain);
// The step apply_colour runs, with `white_balance` normalised the same way.
ColourStep prepare_colour(std::array<float, 3>& white_balance, std::span<const double> matrix, float gain);

// Turns the picture (either form) upright by its EXIF orientation; values
// outside 2..8 leave it unchanged.
DevelopedImage apply_orientation(DevelopedImage picture, std::uint32_t orientation);
// The camera frame of a W x H picture, once the picture is turned.
FrameRect turn_frame(const FrameRect& frame, std::size_t W, std::size_t H, std::uint32_t orientation);

// IEEE half-precision bit pattern of min(v, 64), round to nearest even.
std::uint16_t float_to_half(float v);
HalfPixels to_half_floats(std::span<const float> pixels, std::size_t width);
// The value of a half-float bit pattern, exactly.
float half_to_float(std::uint16_t h);
// half_to_float of n patterns.
void halves_to_floats(const std::uint16_t* src, float* dst, std::size_t n);

}  // namespace qm::raw
