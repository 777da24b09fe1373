#pragma once
// Which image format a file holds: by the signature its first bytes carry,
// else by its name's extension.
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace qm::image {

enum class ImageFormat {
  Png, Jpeg, Gif, WebP, Pnm, Tiff, Tga, Dds, Bmp, Ico, Hdr, OpenExr, Farbfeld, Avif, Qoi,
};

// By the first bytes (up to 16 are looked at).
std::optional<ImageFormat> format_from_signature(ByteSpan head);
// By the extension of the path's file name, any case.
std::optional<ImageFormat> format_from_extension(std::string_view path);
// The text after the last "." of the file name; empty when the name's only
// "." is its first character or there is none.
std::string file_extension(std::string_view path);

const char* format_name(ImageFormat format);
bool has_decoder(ImageFormat format);

std::string unknown_format_message();
std::string unsupported_format_message(ImageFormat format);

}  // namespace qm::image
