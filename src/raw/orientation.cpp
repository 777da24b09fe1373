// Turning a developed picture upright by its EXIF orientation.
#include <algorithm>

#include "pixels/orientation.h"
#include "raw/buffer.h"
#include "raw/develop.h"
#include "raw/par_chunks.h"

namespace qm::raw {

namespace {

// Each worker turns its own run of output rows.
template <class T>
void turn_pixels(const T* src, std::size_t W, std::size_t H, std::uint32_t o, std::span<T> out) {
  // An output row is as long as the source is high when the sides swap; zero is caught here
  // because the row length divides the chunk size below.
  const std::size_t ow = pixels::swaps_sides(o) ? H : W;
  if (ow == 0) return;
  par_chunks(out, 3 * ow, [&](std::span<T> chunk, std::size_t c, std::size_t rows) {
    pixels::orient_rows<T, 3>(src, W, H, o, chunk.data(), c * rows, chunk.size() / (3 * ow));
  });
}

}  // namespace

// Orientation 1 and values outside the EXIF range leave the picture as it is.
DevelopedImage apply_orientation(DevelopedImage picture, std::uint32_t o) {
  if (o < 2 || o > 8) return picture;
  const std::size_t W = picture.width, H = picture.height;
  const bool swap = o >= 5;
  const std::size_t ow = swap ? H : W, oh = swap ? W : H;
  // The picture holds either halves or floats, and the result stays in the same form.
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
  // The frame is turned with the sizes from before the turn.
  if (picture.camera_frame) picture.camera_frame = turn_frame(*picture.camera_frame, W, H, o);
  picture.width = ow;
  picture.height = oh;
  return picture;
}

FrameRect turn_frame(const FrameRect& f, std::size_t W, std::size_t H, std::uint32_t o) {
  // The margins right of and below the frame. The frame must lie inside the picture, or these
  // unsigned differences wrap. For {30, 10, 100, 90} in 168 x 120 they are 38 and 20, so
  // orientation 6 gives {20, 30, 90, 100}.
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
