#pragma once
// The decoders of the formats this program reads, each from the file's
// bytes in memory. Every call keeps its own codec state and error handler,
// so decodes on several threads report their own messages.
#include <cstdint>
#include <functional>

#include "base/bytes.h"
#include "base/result.h"
#include "image/image_format.h"
#include "image/picture.h"

namespace qm::image {

struct ImageHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Result<Picture> decode_jpeg(ByteSpan data);
Result<Picture> decode_png(ByteSpan data);
Result<Picture> decode_tiff(ByteSpan data);
Result<Picture> decode_webp(ByteSpan data);
Result<Picture> decode_bmp(ByteSpan data);

Result<ImageHeader> jpeg_header(ByteSpan data);
Result<ImageHeader> png_header(ByteSpan data);
Result<ImageHeader> tiff_header(ByteSpan data);
Result<ImageHeader> webp_header(ByteSpan data);
Result<ImageHeader> bmp_header(ByteSpan data);

// TIFF from an open file, read by ranges (the file stays the caller's).
Result<Picture> decode_tiff_file(int fd);
Result<ImageHeader> tiff_header_file(int fd);

// A JPEG decoded row by row as 8-bit RGB, each row handed to sink from the
// top down; the whole picture is never held.
using RgbRowSink = std::function<void(const std::uint8_t* rgb_row)>;
Status decode_jpeg_rgb_rows(ByteSpan data, const RgbRowSink& sink);

// Dispatch by format; formats without a decoder fail with the codec's message.
Result<Picture> decode_image(ImageFormat format, ByteSpan data);
Result<ImageHeader> read_image_header(ImageFormat format, ByteSpan data);

}  // namespace qm::image
