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

template <class T>
void orient_samples(const Picture& pic, std::uint32_t o, std::vector<std::uint8_t>& out) {
  const auto* src = reinterpret_cast<const T*>(pic.data.data());
  auto* dst = reinterpret_cast<T*>(out.data());
  switch (pic.channels) {
    case 1: pixels::orient<T, 1>(src, pic.width, pic.height, o, dst); break;
    case 2: pixels::orient<T, 2>(src, pic.width, pic.height, o, dst); break;
    case 3: pixels::orient<T, 3>(src, pic.width, pic.height, o, dst); break;
    case 4: pixels::orient<T, 4>(src, pic.width, pic.height, o, dst); break;
    default: out = pic.data; break;  // no decoder gives other layouts
  }
}

}  // namespace

void apply_orientation(Picture& pic, std::uint32_t orientation) {
  if (orientation < 2 || orientation > 8) return;
  std::vector<std::uint8_t> out(pic.data.size());
  switch (pic.kind) {
    case SampleKind::U8: orient_samples<std::uint8_t>(pic, orientation, out); break;
    case SampleKind::U16: orient_samples<std::uint16_t>(pic, orientation, out); break;
    case SampleKind::F32: orient_samples<float>(pic, orientation, out); break;
  }
  pic.data = std::move(out);
  if (pixels::swaps_sides(orientation)) std::swap(pic.width, pic.height);
}

}  // namespace qm::image
