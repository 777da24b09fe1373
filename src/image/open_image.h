#pragma once
// The one place where ordinary image files (JPEG, PNG, TIFF, WebP, BMP)
// become pictures: format by content then extension, the memory budget,
// the recorded orientation applied.
#include <string>

#include "base/result.h"
#include "base/unique_fd.h"
#include "image/decoders.h"
#include "image/picture.h"

namespace qm::image {

// Format, orientation and the size the picture will have once upright,
// from the bytes, without decoding the pixels.
struct ImageProbe {
  ImageFormat format = ImageFormat::Jpeg;
  std::uint32_t orientation = 1;
  std::uint32_t width = 0;   // upright
  std::uint32_t height = 0;  // upright
};
Result<ImageProbe> probe_image(ByteSpan file, const std::string& path);

// Decodes what probe_image found and turns it upright.
Result<Picture> decode_probed(ByteSpan file, const ImageProbe& probe);

// An image file opened for decoding, its format chosen. A TIFF file stays
// on disk and is read by ranges (its picture may be a small part of it);
// every other format is read whole, refused when larger than any picture
// the budget admits could be stored in.
struct ImageInput {
  ImageFormat format = ImageFormat::Jpeg;
  std::string path;
  UniqueFd fd;  // TIFF
  Bytes bytes;  // every other format
};
Result<ImageInput> open_input(const std::string& path);
Result<ImageProbe> probe_input(const ImageInput& input);
// The picture as stored (not turned).
Result<Picture> decode_stored(const ImageInput& input);
Result<Picture> decode_input(const ImageInput& input, const ImageProbe& probe);

// The upright picture of the file at path, or a message.
Result<Picture> open_image(const std::string& path);

// The stored (unturned) width and height from the header, the decoder
// chosen by the path's extension alone; reads only the start of the file
// unless the header lies further in.
Result<ImageHeader> image_header_by_extension(const std::string& path);

// The pixel reply: width and height as u32 LE, then RGBA 8-bit.
Result<Bytes> load_pixels_blocking(const std::string& path);

}  // namespace qm::image
