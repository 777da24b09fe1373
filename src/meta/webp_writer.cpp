/*
 * Validates its input, converts the RGBA bytes into a libwebp picture, encodes that into a memory
 * block libwebp grows, and copies the block into the result. Two guards release the picture's
 * planes and the encoded block on every return after they are set up.
 */
#include "meta/webp_writer.h"

#include <webp/encode.h>

#include <memory>

namespace qm {
namespace {

const char* encoder_error(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory while encoding the WebP picture";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "the picture's size cannot be written as WebP";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the WebP picture would be larger than 4 GiB";
    default: return "the WebP picture could not be encoded";
  }
}

// Frees the planes only; the struct itself lives on the stack.
struct PictureFree {
  void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};

}  // namespace

Result<Bytes> encode_webp_export(std::uint32_t width, std::uint32_t height, ByteSpan rgba, std::uint32_t quality) {
  if (width == 0) return fail("bad width");
  if (height == 0) return fail("bad height");
  if (width > kWebpMaxSide || height > kWebpMaxSide)
    return fail("This picture is too large for WebP, which allows at most 16,383 pixels a side.");
  // Widened to 64 bits first, so the product cannot wrap.
  if (std::uint64_t{width} * height * 4 != rgba.size()) return fail("pixel size mismatch");
  if (quality > 100) return fail("bad quality");

  WebPConfig config;
  if (!WebPConfigInit(&config)) return fail("the WebP encoder does not match its library");
  config.quality = static_cast<float>(quality);
  config.method = 4;

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return fail("the WebP encoder does not match its library");
  std::unique_ptr<WebPPicture, PictureFree> owned(&picture);
  // Set before the import, which then converts to YUV, the form lossy coding works on, instead of
  // keeping ARGB.
  picture.use_argb = 0;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  if (!WebPPictureImportRGBA(&picture, rgba.data(), static_cast<int>(width * 4)))
    return fail("out of memory while encoding the WebP picture");

  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool encoded = WebPEncode(&config, &picture);
  // Taken over after encoding because the block may move while it grows, and before the error
  // check so that partial output is freed too.
  std::unique_ptr<std::uint8_t, void (*)(void*)> stream(writer.mem, [](void* p) { WebPFree(p); });
  if (!encoded) return fail(encoder_error(picture.error_code));

  return Bytes(writer.mem, writer.mem + writer.size);
}

}  // namespace qm
