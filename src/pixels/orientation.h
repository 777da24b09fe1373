#pragma once
// Turning interleaved pixels upright by an EXIF orientation value: 2 mirror
// left-right, 3 turn 180, 4 mirror top-bottom, 5 transpose, 6 turn 90
// clockwise, 7 transverse, 8 turn 270 clockwise. Every output pixel copies
// the source pixel that lands on it, so any sample type turns exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qm::pixels {

// Whether the orientation exchanges width and height.
constexpr bool swaps_sides(std::uint32_t orientation) { return orientation >= 5 && orientation <= 8; }

// Writes `rows` output rows, from row `y0` of the turned picture on, of the
// W x H picture `src` (C samples of type T per pixel) turned by orientation
// `o` in 2..8; `out` holds just those rows. Separate row ranges may be
// written by separate threads.
template <class T, std::size_t C>
void orient_rows(const T* src, std::size_t W, std::size_t H, std::uint32_t o, T* out, std::size_t y0,
                 std::size_t rows) {
  const std::size_t ow = swaps_sides(o) ? H : W;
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
    const T* p = src + C * (sy * W + sx);
    T* q = out + (r * ow + X) * C;
    for (std::size_t c = 0; c < C; ++c) q[c] = p[c];
  };
  // In tiles of TILE x TILE pixels: a quarter turn or a transpose reads the
  // source down its columns, and a tile's source rows stay in the cache.
  constexpr std::size_t TILE = 64;
  for (std::size_t r0 = 0; r0 < rows; r0 += TILE)
    for (std::size_t x0 = 0; x0 < ow; x0 += TILE)
      for (std::size_t r = r0; r < std::min(rows, r0 + TILE); ++r)
        for (std::size_t X = x0; X < std::min(ow, x0 + TILE); ++X) pixel(r, X);
}

// The whole picture turned into `out` (W * H * C samples) on this thread;
// orientations outside 2..8 copy it as it is.
template <class T, std::size_t C>
void orient(const T* src, std::size_t W, std::size_t H, std::uint32_t o, T* out) {
  if (o < 2 || o > 8) {
    std::copy(src, src + W * H * C, out);
    return;
  }
  orient_rows<T, C>(src, W, H, o, out, 0, swaps_sides(o) ? W : H);
}

}  // namespace qm::pixels
