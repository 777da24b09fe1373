/*
 * Sends a file's bytes to the codec of its format, for the whole picture or for the header alone.
 * Both switches cover the same five formats and answer others with the unsupported-format message.
 * That set must match has_decoder, which callers ask before coming here.
 */
#include "image/decoders.h"

namespace qm::image {

Result<Picture> decode_image(ImageFormat format, ByteSpan data) {
  switch (format) {
    case ImageFormat::Jpeg: return decode_jpeg(data);
    case ImageFormat::Png: return decode_png(data);
    case ImageFormat::Tiff: return decode_tiff(data);
    case ImageFormat::WebP: return decode_webp(data);
    case ImageFormat::Bmp: return decode_bmp(data);
    default: return fail(unsupported_format_message(format));
  }
}

Result<ImageHeader> read_image_header(ImageFormat format, ByteSpan data) {
  switch (format) {
    case ImageFormat::Jpeg: return jpeg_header(data);
    case ImageFormat::Png: return png_header(data);
    case ImageFormat::Tiff: return tiff_header(data);
    case ImageFormat::WebP: return webp_header(data);
    case ImageFormat::Bmp: return bmp_header(data);
    default: return fail(unsupported_format_message(format));
  }
}

}  // namespace qm::image
