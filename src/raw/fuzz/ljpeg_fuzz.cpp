// Any bytes as a lossless JPEG stream.
#include <cstddef>
#include <cstdint>

#include "raw/ljpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qm::ByteSpan bytes(data, size);
  const auto image = qm::raw::decode_lossless_jpeg(bytes);
  // A successful decode must hold exactly width * height * components samples; the cast makes the
  // product use size_t rather than 32-bit arithmetic.
  if (image && image->samples.size() != std::size_t(image->width) * image->height * image->components) __builtin_trap();
  (void)qm::raw::sof3_precision(bytes);
  return 0;
}
