#pragma once
// Turning a stored picture upright by its EXIF Orientation value.
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "image/picture.h"

namespace qm::image {

// The Orientation (1..8) recorded in the EXIF of an image file's bytes
// (JPEG APP1, PNG eXIf, WebP EXIF, a TIFF file's own first directory);
// 1 when none is recorded or it cannot be read.
std::uint32_t recorded_orientation(ByteSpan file);
// The same for a file on disk, read by ranges.
std::uint32_t recorded_orientation_file(const std::string& path);

// 2 mirror left-right, 3 turn 180, 4 mirror top-bottom, 5 turn 90 clockwise
// then mirror, 6 turn 90 clockwise, 7 turn 270 clockwise then mirror,
// 8 turn 270 clockwise; anything else leaves the picture as it is.
void apply_orientation(Picture& picture, std::uint32_t orientation);

// Width and height after the orientation is applied.
inline void oriented_size(std::uint32_t orientation, std::uint32_t& w, std::uint32_t& h) {
  if (orientation >= 5 && orientation <= 8) {
    const std::uint32_t t = w;
    w = h;
    h = t;
  }
}

}  // namespace qm::image
