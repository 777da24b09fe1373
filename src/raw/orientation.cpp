// Turning a developed picture upright by its EXIF orientation.
#include <algorithm>

#include "raw/buffer.h"
#include "raw/develop.h"
#include "raw/par_chunks.h"

namespace qm::raw {

namespace {

// Each output pixel copies its three values from the source pixel that
// lands there; `out` holds 3 * ow * oh elements.
template <class T>
void turn_pixels(const T* src, std::size_t W, std::size_t H, std::uint32_t o, std::span<T> out) {
  const bool swap = o >= 5;
  const std::size_t ow = swap ? H : W;
  if (ow == 0) return;
  // In tiles of TILE x TILE pixels: a quarter turn or a transpose reads the
  // source down its columns, and a tile's source rows stay in the cache.
  constexpr std::size_t TILE = 64;
  par_chunks(out, 3 * ow, [&](std::span<T> chunk, std::size_t c, std::size_t rows) {
    const std::size_t y0 = c * rows;
    const std::size_t nrows = chunk.size() / (3 * ow);
    const auto pixel = [&](std::size_t r, std::size_t X) {
      const std::size_t Y = y0 + r;
      std::size_t sx = 0, sy = 0;
      switch (o) {
        case 2: sx = W - 1 - X; sy = Y; break;
        case 3: sx = W - 1 - X; sy = H - 1 - Y; break;
        case 4: sx = X; sy = H - 1 - Y; break;
        case 5: sx = Y; sy = X; break;
        case 6: sx = Y; sy = H - 1 - X; break;
        case 7: sx = W - 1 - Y; sy = H - 1 - X; break;
        default: sx = W - 1 - Y; sy = X; break;
      }
      const T* p = src + 3 * (sy * W + sx);
      T* q = chunk.data() + (r * ow + X) * 3;
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
    };
    for (std::size_t r0 = 0; r0 < nrows; r0 += TILE)
      for (std::size_t x0 = 0; x0 < ow; x0 += TILE)
        for (std::size_t r = r0; r < std::min(nrows, r0 + TILE); ++r)
          for (std::size_t X = x0; X < std::min(ow, x0 + TILE); ++X) pixel(r, X);
  });
}

}  // namespace

DevelopedImage apply_orientation(DevelopedImage picture, std::uint32_t o) {
  if (o < 2 || o > 8) return picture;
  const std::size_t W = picture.width, H = picture.height;
  const bool swap = o >= 5;
  const std::size_t ow = swap ? H : W, oh = swap ? W : H;
  if (!picture.halves.empty()) {
    // Every element is written by the workers.
    HalfPixels out = scratch_plane<std::uint16_t>(3 * ow * oh);
    turn_pixels<std::uint16_t>(picture.halves.data(), W, H, o, out);
    picture.halves = std::move(out);
  } else {
    std::vector<float> out = zeroed_buffer<float>(3 * ow * oh);
    turn_pixels<float>(picture.pixels.data(), W, H, o, out);
    picture.pixels = std::move(out);
  }
  if (picture.camera_frame) picture.camera_frame = turn_frame(*picture.camera_frame, W, H, o);
  picture.width = ow;
  picture.height = oh;
  return picture;
}

FrameRect turn_frame(const FrameRect& f, std::size_t W, std::size_t H, std::uint32_t o) {
  const std::size_t t = W - f.x - f.width, u = H - f.y - f.height;
  switch (o) {
    case 2: return {t, f.y, f.width, f.height};
    case 3: return {t, u, f.width, f.height};
    case 4: return {f.x, u, f.width, f.height};
    case 5: return {f.y, f.x, f.height, f.width};
    case 6: return {u, f.x, f.height, f.width};
    case 7: return {u, t, f.height, f.width};
    case 8: return {f.y, t, f.height, f.width};
    default: return f;
  }
}

}  // namespace qm::raw
