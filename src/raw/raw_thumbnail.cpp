/*
 * Produces an RGB thumbnail by trying sources in order: an embedded JPEG of sufficient size, then
 * the developed sensor data, then an embedded JPEG of whatever size if the sensor decode fails.
 * The JPEG paths decode at a reduced scale and resample to a size computed from the preview's
 * recorded dimensions. The sensor path shrinks half-float pixels, encodes them as sRGB bytes, cuts
 * out the camera frame and then fits the result to the edge.
 */
#include "raw/raw_thumbnail.h"

#include <algorithm>
#include <cmath>

#include "pixels/jpeg_decoder.h"
#include "pixels/orientation.h"
#include "pixels/resample_area.h"
#include "raw/load.h"
#include "raw/preview.h"

namespace qm::raw {
namespace {

using pixels::fit_inside;
using pixels::resample_area;

// Copies row by row without bounds checks, so the caller must ensure x + w <= p.width and y + h <=
// p.height.
Rgb8Image crop(const Rgb8Image& p, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  Rgb8Image out{w, h, Bytes(std::size_t{w} * h * 3)};
  for (std::uint32_t r = 0; r < h; ++r)
    std::copy_n(p.pixels.data() + (std::size_t{y + r} * p.width + x) * 3, std::size_t{w} * 3,
                out.pixels.data() + std::size_t{r} * w * 3);
  return out;
}

// Clamps before the cast, because converting a double outside the 32-bit range is undefined; the
// fraction is dropped.
std::uint32_t scaled_coord(double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0)); }

}  // namespace

std::uint8_t linear_to_srgb8(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  // Linear segment near black, power curve above: 0.002 gives 0.0258 and byte 7, 0.18 gives about
  // 0.461 and byte 118.
  const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
  const float u = std::clamp(e * 255.0f + 0.5f, 0.0f, 255.0f);
  return static_cast<std::uint8_t>(u);
}

Result<Rgb8Image> decode_jpeg_rgb8(ByteSpan jpeg, std::uint32_t at_least) {
  // Camera previews: CMYK read as Adobe's inverted inks, and a preview cut
  // short still gives its picture (libjpeg pads the rest with grey).
  pixels::JpegDecodeOptions options;
  options.cmyk = pixels::CmykRule::InvertedTruncated;
  options.strict_end = false;
  options.check_header = [at_least](pixels::JpegHeader& h) -> std::optional<std::string> {
    if (at_least > 0) {
      // The largest reduction whose result still covers the fitted size.
      const auto [fw, fh] = pixels::fit_inside(h.width, h.height, at_least);
      // Tries 8, 4, 2, then 1, with reduced sides rounded up. For 1620 x 1080 and 512 the fitted
      // size is 512 x 341: 8 and 4 give widths 203 and 405, too small, so 2 is taken (810 x 540).
      unsigned denom = 8;
      while (denom > 1 && ((h.width + denom - 1) / denom < fw || (h.height + denom - 1) / denom < fh)) denom /= 2;
      h.scale_denom = denom;
    }
    return std::nullopt;
  };
  Rgb8Image out;
  auto decoded = pixels::decode_jpeg_rows(jpeg, options, [&](const std::uint8_t* row, std::uint32_t y,
                                                              const pixels::JpegHeader& h) {
    // The output size depends on the scale chosen above, so the buffer is allocated when row 0
    // arrives; later rows rely on that.
    if (y == 0) out = Rgb8Image{h.output_width, h.output_height, Bytes(std::size_t{h.output_width} * h.output_height * 3)};
    std::copy_n(row, std::size_t{out.width} * 3, out.pixels.data() + std::size_t{y} * out.width * 3);
  });
  if (!decoded) return std::move(decoded).take_error();
  return out;
}

Rgb8Image orient(const Rgb8Image& p, std::uint32_t o) {
  // 1 and values outside the EXIF range leave the picture unchanged.
  if (o < 2 || o > 8) return p;
  const bool swap = pixels::swaps_sides(o);
  Rgb8Image out{swap ? p.height : p.width, swap ? p.width : p.height, Bytes(p.pixels.size())};
  pixels::orient<std::uint8_t, 3>(p.pixels.data(), p.width, p.height, o, out.pixels.data());
  return out;
}

Rgb8Image fit_to_edge(const Rgb8Image& p, std::uint32_t edge) {
  // An empty picture has no pixels to average, so it is returned as it is.
  if (p.width == 0 || p.height == 0) return p;
  const auto [nw, nh] = fit_inside(p.width, p.height, edge);
  return Rgb8Image{nw, nh, resample_area(p.pixels, p.width, p.height, 3, nw, nh)};
}

Result<Rgb8Image> raw_thumbnail(const std::string& path, std::uint32_t edge) {
  auto file = read_raw_file(path);
  if (!file) return std::move(file).take_error();
  const ByteSpan bytes = file->bytes;

  // The long side must reach the edge, but 1024 is enough for larger requests: 1100 x 700
  // qualifies for edge 2000.
  if (const auto preview = find_embedded_jpeg(bytes);
      preview && std::max(preview->width, preview->height) >= std::min<std::uint32_t>(edge, 1024)) {
    const ByteSpan jpeg = preview->bytes_in(bytes);
    // A decode failure here is not reported; control falls through to the sensor data.
    if (auto decoded = decode_jpeg_rgb8(jpeg, edge)) {
      const std::uint32_t o =
          preview_exif_orientation(jpeg).value_or(container_orientation(bytes).value_or(1));
      // The fitted size comes from the preview's own size, not from the
      // reduced size the decoder may have produced.
      const bool turned = o >= 5 && o <= 8;
      const auto [nw, nh] = fit_inside(turned ? preview->height : preview->width,
                                       turned ? preview->width : preview->height, edge);
      // Turned before resampling, because nw and nh describe the upright picture.
      const Rgb8Image upright = orient(*decoded, o);
      return Rgb8Image{nw, nh, resample_area(upright.pixels, upright.width, upright.height, 3, nw, nh)};
    }
  }

  auto sensor = decode_raw_sensor(path, *file);
  if (!sensor) {
    // Last resort: size no longer matters and the stored orientation is kept. Without a preview
    // the caller gets the sensor decoder's error, otherwise a failed decode gives the JPEG error.
    const auto preview = find_embedded_jpeg(bytes);
    if (!preview) return std::move(sensor).take_error();
    auto decoded = decode_jpeg_rgb8(preview->bytes_in(bytes), edge);
    if (!decoded) return std::move(decoded).take_error();
    const auto [nw, nh] = fit_inside(preview->width, preview->height, edge);
    return Rgb8Image{nw, nh, resample_area(decoded->pixels, decoded->width, decoded->height, 3, nw, nh)};
  }
  const SharedRaw picture = std::move(sensor).value();
  // Twice the edge leaves spare pixels for the crop and the final averaging; widening first keeps
  // the doubling from wrapping.
  const Rgba16f small = downscale_to_rgba16f(*picture, std::uint64_t{edge} * 2);
  Rgb8Image rgb{small.width, small.height, Bytes(std::size_t{small.width} * small.height * 3)};
  for (std::size_t i = 0, n = std::size_t{small.width} * small.height; i < n; ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      // Each pixel takes 8 bytes, four little-endian half floats, of which the fourth is skipped.
      const std::uint16_t h = static_cast<std::uint16_t>(small.payload[8 * i + 2 * c] | (small.payload[8 * i + 2 * c + 1] << 8));
      rgb.pixels[3 * i + c] = linear_to_srgb8(half_to_float(h));
    }
  if (picture->camera_frame) {
    const FrameRect& f = *picture->camera_frame;
    // The frame is in full-size pixels, so it is scaled to the reduced picture: at 6000 to 1000
    // wide, x = 60 becomes 10.
    const double sx = double(small.width) / double(picture->width), sy = double(small.height) / double(picture->height);
    std::uint32_t x = scaled_coord(f.x * sx), y = scaled_coord(f.y * sy);
    std::uint32_t cw = std::max(1u, scaled_coord(f.width * sx)), ch = std::max(1u, scaled_coord(f.height * sy));
    // The origin is limited first so that the subtractions below cannot wrap; an origin on the far
    // border leaves a zero extent.
    x = std::min(x, rgb.width);
    y = std::min(y, rgb.height);
    cw = std::min(cw, rgb.width - x);
    ch = std::min(ch, rgb.height - y);
    // A frame that scales to nothing would leave no picture: keep it whole.
    if (cw > 0 && ch > 0) rgb = crop(rgb, x, y, cw, ch);
  }
  return fit_to_edge(rgb, edge);
}

}  // namespace qm::raw
