#include "image/orientation.h"

#include <cstring>

#include "meta/exif.h"
#include "meta/exif_source.h"

namespace qm::image {

namespace {
std::uint32_t orientation_of(const std::optional<ExifData>& exif) {
  if (!exif) return 1;
  const ExifField* f = exif->field(exif_tag::kOrientation, ExifDir::Tiff);
  if (!f) return 1;
  const auto v = exif_first_uint(*f);
  return v && *v >= 1 && *v <= 8 ? *v : 1;
}
}  // namespace

std::uint32_t recorded_orientation(ByteSpan file) { return orientation_of(exif_from_bytes(file)); }

std::uint32_t recorded_orientation_file(const std::string& path) {
  FileSource source(path);
  if (!source.is_open()) return 1;
  return orientation_of(exif_from_container(source));
}

void apply_orientation(Picture& pic, std::uint32_t orientation) {
  if (orientation < 2 || orientation > 8) return;
  const std::uint32_t w = pic.width, h = pic.height;
  const std::size_t px = pic.pixel_bytes();
  const bool swap = orientation >= 5;
  const std::uint32_t nw = swap ? h : w, nh = swap ? w : h;
  std::vector<std::uint8_t> out(pic.data.size());
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = pic.data.data() + std::size_t(y) * w * px;
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t ox = x, oy = y;
      switch (orientation) {
        case 2: ox = w - 1 - x; break;
        case 3: ox = w - 1 - x; oy = h - 1 - y; break;
        case 4: oy = h - 1 - y; break;
        case 5: ox = y; oy = x; break;                   // transpose
        case 6: ox = h - 1 - y; oy = x; break;           // 90 clockwise
        case 7: ox = h - 1 - y; oy = w - 1 - x; break;   // transverse
        case 8: ox = y; oy = w - 1 - x; break;           // 270 clockwise
      }
      std::memcpy(out.data() + (std::size_t(oy) * nw + ox) * px, row + std::size_t(x) * px, px);
    }
  }
  pic.data = std::move(out);
  pic.width = nw;
  pic.height = nh;
}

}  // namespace qm::image
