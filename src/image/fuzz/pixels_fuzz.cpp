// Any bytes through the decoders' front door: format by signature (else by
// a name the first byte picks), header, orientation, decode and the
// conversion to 8-bit RGBA.
#include <cstddef>
#include <cstdint>

#include "image/open_image.h"
#include "image/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* names[] = {"f.jpg", "f.png", "f.tif", "f.webp", "f.bmp", "f.gif", "f"};
  const qm::ByteSpan bytes(data, size);
  const std::string name = names[size ? data[0] % 7 : 6];
  auto probe = qm::image::probe_image(bytes, name);
  if (!probe) return 0;
  auto pic = qm::image::decode_probed(bytes, *probe);
  if (pic) (void)qm::image::to_rgba8(*pic);
  return 0;
}
