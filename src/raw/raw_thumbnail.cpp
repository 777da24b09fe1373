#include "raw/raw_thumbnail.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>

#include "raw/load.h"
#include "raw/preview.h"
#include "raw/jpeg_error.h"
#include "raw/resample_area.h"

namespace qm::raw {
namespace {

// Everything the decode touches lives outside the setjmp frame, so a jump
// back leaves nothing half-built that needs unwinding.
struct JpegJob {
  ByteSpan bytes;
  std::uint32_t at_least = 0;
  Rgb8Image out;
  std::vector<std::uint8_t> row;
  bool cmyk = false;
};

bool run_decode(JpegJob& job, JpegErrorState& err) {
  jpeg_decompress_struct info{};
  info.err = jpeg_error_manager(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, job.bytes.data(), static_cast<unsigned long>(job.bytes.size()));
  jpeg_read_header(&info, TRUE);
  job.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = job.cmyk ? JCS_CMYK : JCS_RGB;
  if (job.at_least > 0) {
    // The largest reduction whose result still covers the fitted size.
    const auto [fw, fh] = fit_inside(info.image_width, info.image_height, job.at_least);
    unsigned denom = 8;
    while (denom > 1 && ((info.image_width + denom - 1) / denom < fw || (info.image_height + denom - 1) / denom < fh))
      denom /= 2;
    info.scale_num = 1;
    info.scale_denom = denom;
  }
  jpeg_start_decompress(&info);
  const std::uint32_t w = info.output_width, h = info.output_height;
  const unsigned comps = static_cast<unsigned>(info.output_components);
  job.out.width = w;
  job.out.height = h;
  job.out.pixels.assign(std::size_t{w} * h * 3, 0);
  job.row.assign(std::size_t{w} * comps, 0);
  while (info.output_scanline < h) {
    std::uint8_t* rows[1] = {job.row.data()};
    const std::uint32_t y = info.output_scanline;
    jpeg_read_scanlines(&info, rows, 1);
    std::uint8_t* dst = job.out.pixels.data() + std::size_t{y} * w * 3;
    if (comps == 3) {
      std::copy(job.row.begin(), job.row.end(), dst);
    } else if (comps == 4) {
      // Adobe's CMYK JPEGs store the inks inverted.
      for (std::size_t x = 0; x < w; ++x) {
        const unsigned k = job.row[4 * x + 3];
        for (std::size_t c = 0; c < 3; ++c) dst[3 * x + c] = static_cast<std::uint8_t>(job.row[4 * x + c] * k / 255);
      }
    } else {
      for (std::size_t x = 0; x < w; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = job.row[x * comps];
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

Rgb8Image crop(const Rgb8Image& p, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  Rgb8Image out{w, h, Bytes(std::size_t{w} * h * 3)};
  for (std::uint32_t r = 0; r < h; ++r)
    std::copy_n(p.pixels.data() + (std::size_t{y + r} * p.width + x) * 3, std::size_t{w} * 3,
                out.pixels.data() + std::size_t{r} * w * 3);
  return out;
}

std::uint32_t scaled_coord(double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0)); }

}  // namespace

std::uint8_t linear_to_srgb8(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
  const float u = std::clamp(e * 255.0f + 0.5f, 0.0f, 255.0f);
  return static_cast<std::uint8_t>(u);
}

Result<Rgb8Image> decode_jpeg_rgb8(ByteSpan jpeg, std::uint32_t at_least) {
  JpegJob job;
  job.bytes = jpeg;
  job.at_least = at_least;
  JpegErrorState err{};
  if (!run_decode(job, err)) return fail(err.message);
  return std::move(job.out);
}

Rgb8Image orient(const Rgb8Image& p, std::uint32_t o) {
  if (o < 2 || o > 8) return p;
  const bool swap = o >= 5;
  Rgb8Image out{swap ? p.height : p.width, swap ? p.width : p.height, Bytes(p.pixels.size())};
  const std::uint32_t W = p.width, H = p.height;
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint32_t nx = x, ny = y;
      switch (o) {
        case 2: nx = W - 1 - x; break;
        case 3: nx = W - 1 - x, ny = H - 1 - y; break;
        case 4: ny = H - 1 - y; break;
        case 5: nx = y, ny = x; break;
        case 6: nx = H - 1 - y, ny = x; break;
        case 7: nx = H - 1 - y, ny = W - 1 - x; break;
        case 8: nx = y, ny = W - 1 - x; break;
      }
      std::copy_n(p.pixels.data() + (std::size_t{y} * W + x) * 3, 3,
                  out.pixels.data() + (std::size_t{ny} * out.width + nx) * 3);
    }
  return out;
}

Rgb8Image fit_to_edge(const Rgb8Image& p, std::uint32_t edge) {
  if (p.width == 0 || p.height == 0) return p;
  const auto [nw, nh] = fit_inside(p.width, p.height, edge);
  return Rgb8Image{nw, nh, resample_area(p.pixels, p.width, p.height, 3, nw, nh)};
}

Result<Rgb8Image> raw_thumbnail(const std::string& path, std::uint32_t edge) {
  auto file = read_raw_file(path);
  if (!file) return std::move(file).take_error();
  const ByteSpan bytes = file->bytes;

  if (const auto preview = find_embedded_jpeg(bytes);
      preview && std::max(preview->width, preview->height) >= std::min<std::uint32_t>(edge, 1024)) {
    const ByteSpan jpeg = preview->bytes_in(bytes);
    if (auto decoded = decode_jpeg_rgb8(jpeg, edge)) {
      const std::uint32_t o =
          preview_exif_orientation(jpeg).value_or(container_orientation(bytes).value_or(1));
      // The fitted size comes from the preview's own size, not from the
      // reduced size the decoder may have produced.
      const bool turned = o >= 5 && o <= 8;
      const auto [nw, nh] = fit_inside(turned ? preview->height : preview->width,
                                       turned ? preview->width : preview->height, edge);
      const Rgb8Image upright = orient(*decoded, o);
      return Rgb8Image{nw, nh, resample_area(upright.pixels, upright.width, upright.height, 3, nw, nh)};
    }
  }

  auto sensor = decode_raw_sensor(path, *file);
  if (!sensor) {
    const auto preview = find_embedded_jpeg(bytes);
    if (!preview) return std::move(sensor).take_error();
    auto decoded = decode_jpeg_rgb8(preview->bytes_in(bytes), edge);
    if (!decoded) return std::move(decoded).take_error();
    const auto [nw, nh] = fit_inside(preview->width, preview->height, edge);
    return Rgb8Image{nw, nh, resample_area(decoded->pixels, decoded->width, decoded->height, 3, nw, nh)};
  }
  const SharedRaw picture = std::move(sensor).value();
  const Rgba16f small = downscale_to_rgba16f(*picture, std::uint64_t{edge} * 2);
  Rgb8Image rgb{small.width, small.height, Bytes(std::size_t{small.width} * small.height * 3)};
  for (std::size_t i = 0, n = std::size_t{small.width} * small.height; i < n; ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint16_t h = static_cast<std::uint16_t>(small.payload[8 * i + 2 * c] | (small.payload[8 * i + 2 * c + 1] << 8));
      rgb.pixels[3 * i + c] = linear_to_srgb8(half_to_float(h));
    }
  if (picture->camera_frame) {
    const FrameRect& f = *picture->camera_frame;
    const double sx = double(small.width) / double(picture->width), sy = double(small.height) / double(picture->height);
    std::uint32_t x = scaled_coord(f.x * sx), y = scaled_coord(f.y * sy);
    std::uint32_t cw = std::max(1u, scaled_coord(f.width * sx)), ch = std::max(1u, scaled_coord(f.height * sy));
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
