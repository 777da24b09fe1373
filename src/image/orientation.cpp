/*
 * Finds which way up a picture should be from its EXIF and moves decoded pixels to match. The two
 * readers, one for bytes and one for a path, share a single range check, so what they return can
 * go straight to apply_orientation. That one rewrites the picture in place, pixels first and sides
 * after.
 */
#include "image/orientation.h"

#include <utility>

#include "meta/exif.h"
#include "meta/exif_source.h"
#include "pixels/orientation.h"

namespace qm::image {

namespace {
std::uint32_t orientation_of(const std::optional<ExifData>& exif) {
  if (!exif) return 1;
  const ExifField* f = exif->field(exif_tag::kOrientation, ExifDir::Tiff);
  if (!f) return 1;
  const auto v = exif_first_uint(*f);
  // An out-of-range value such as 0 or 9 counts as upright.
  return v && *v >= 1 && *v <= 8 ? *v : 1;
}
}  // namespace

std::uint32_t recorded_orientation(ByteSpan file) { return orientation_of(exif_from_bytes(file)); }

std::uint32_t recorded_orientation_file(const std::string& path) {
  FileSource source(path);
  if (!source.is_open()) return 1;
  return orientation_of(exif_from_container(source));
}

namespace {

// Pixels are moved whole, as the bytes they are stored in: wider samples
// are never read through another type.
template <std::size_t PixelBytes>
void orient_bytes(const Picture& pic, std::uint32_t o, std::vector<std::uint8_t>& out) {
  pixels::orient<std::uint8_t, PixelBytes>(pic.data.data(), pic.width, pic.height, o, out.data());
}

}  // namespace

void apply_orientation(Picture& pic, std::uint32_t orientation) {
  if (orientation < 2 || orientation > 8) return;
  // The source pixels must stay whole while they are being moved, so the result gets its own
  // buffer of equal size.
  std::vector<std::uint8_t> out(pic.data.size());
  switch (pic.pixel_bytes()) {
    case 1: orient_bytes<1>(pic, orientation, out); break;
    case 2: orient_bytes<2>(pic, orientation, out); break;
    case 3: orient_bytes<3>(pic, orientation, out); break;
    case 4: orient_bytes<4>(pic, orientation, out); break;
    case 6: orient_bytes<6>(pic, orientation, out); break;
    case 8: orient_bytes<8>(pic, orientation, out); break;
    case 12: orient_bytes<12>(pic, orientation, out); break;
    case 16: orient_bytes<16>(pic, orientation, out); break;
    default: out = pic.data; break;  // no decoder gives other layouts
  }
  pic.data = std::move(out);
  // The sides change last because orient_bytes needs the stored ones: 40 x 30 at orientation 6
  // becomes 30 x 40.
  if (pixels::swaps_sides(orientation)) std::swap(pic.width, pic.height);
}

}  // namespace qm::image
