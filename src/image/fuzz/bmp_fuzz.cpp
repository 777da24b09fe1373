// Any bytes as a BMP file.
#include <cstddef>
#include <cstdint>

#include "image/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qm::ByteSpan bytes(data, size);
  (void)qm::image::bmp_header(bytes);
  // Runs even when the header call failed, so the decoder also meets files its header reader
  // rejects.
  auto pic = qm::image::decode_bmp(bytes);
  if (pic) (void)qm::image::to_rgba8(*pic);
  return 0;
}
