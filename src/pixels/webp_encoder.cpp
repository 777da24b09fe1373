/*
 * Encodes the picture in one libwebp call, turns a zero size into an error, and copies libwebp's
 * buffer so that it can be freed here.
 */
#include "pixels/webp_encoder.h"

#include <webp/encode.h>

namespace qm::pixels {

Result<Bytes> encode_webp_lossless(ByteSpan rgb, std::uint32_t width, std::uint32_t height) {
  std::uint8_t* mem = nullptr;
  const std::size_t n = WebPEncodeLosslessRGB(rgb.data(), static_cast<int>(width), static_cast<int>(height),
                                              static_cast<int>(width * 3), &mem);
  if (n == 0) return fail("could not encode the WebP image");
  Bytes out(mem, mem + n);
  WebPFree(mem);
  return out;
}

}  // namespace qm::pixels
