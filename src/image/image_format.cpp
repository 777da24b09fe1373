/*
 * Names the format of an image, first from its leading bytes and otherwise from the extension of
 * its path, and says which formats can be decoded. The two lookups are independent: callers try
 * the signature and then the extension, so content wins over a wrong name. TGA has no signature
 * test and is found by extension alone. The two message functions supply the error texts callers
 * return when no format is found or no decoder exists.
 */
#include "image/image_format.h"

#include <cstring>

namespace qm::image {

namespace {
// The size test comes first, so a short or empty file fails to match instead of being read past
// its end.
bool starts(ByteSpan b, std::string_view sig) {
  return b.size() >= sig.size() && std::memcmp(b.data(), sig.data(), sig.size()) == 0;
}
}  // namespace

std::optional<ImageFormat> format_from_signature(ByteSpan b) {
  using namespace std::string_view_literals;
  if (starts(b, "\x89PNG\r\n\x1A\n"sv)) return ImageFormat::Png;
  if (starts(b, "\xFF\xD8\xFF"sv)) return ImageFormat::Jpeg;
  if (starts(b, "GIF89a"sv) || starts(b, "GIF87a"sv)) return ImageFormat::Gif;
  // RIFF also wraps WAV and AVI files, so the type at bytes 8 to 11 decides; bytes 4 to 7 hold a
  // length.
  if (b.size() >= 12 && starts(b, "RIFF"sv) && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return ImageFormat::WebP;
  // The sv suffix keeps the zero bytes: this signature has length 4, while a plain C string would
  // end after "MM" and match any file starting so.
  if (starts(b, "MM\x00\x2A"sv) || starts(b, "II\x2A\x00"sv)) return ImageFormat::Tiff;
  if (starts(b, "DDS "sv)) return ImageFormat::Dds;
  if (starts(b, "BM"sv)) return ImageFormat::Bmp;
  if (starts(b, "\0\0\1\0"sv)) return ImageFormat::Ico;
  if (starts(b, "#?RADIANCE"sv)) return ImageFormat::Hdr;
  if (starts(b, "\x76\x2f\x31\x01"sv)) return ImageFormat::OpenExr;
  if (starts(b, "qoif"sv)) return ImageFormat::Qoi;
  if (starts(b, "farbfeld"sv)) return ImageFormat::Farbfeld;
  // An AVIF file starts with a 4-byte box length that varies, so the match begins at byte 4.
  if (b.size() >= 12 && std::memcmp(b.data() + 4, "ftypavif", 8) == 0) return ImageFormat::Avif;
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return ImageFormat::Pnm;
  return std::nullopt;
}

std::string file_extension(std::string_view path) {
  // The folder part is cut off first, so the dot in "a.b/photo" does not count as an extension.
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // ".png" counts as a hidden file without extension, while "a.tar.gz" gives "gz". ".." needs its
  // own test because its last dot is at 1, not 0.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
  return std::string(name.substr(dot + 1));
}

std::optional<ImageFormat> format_from_extension(std::string_view path) {
  std::string ext = file_extension(path);
  for (char& c : ext) {
    // Only ASCII letters are lowered, so the locale has no effect.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  struct Entry { const char* ext; ImageFormat format; };
  static const Entry table[] = {
      {"png", ImageFormat::Png},  {"apng", ImageFormat::Png},     {"jpg", ImageFormat::Jpeg},
      {"jpeg", ImageFormat::Jpeg}, {"jfif", ImageFormat::Jpeg},   {"gif", ImageFormat::Gif},
      {"webp", ImageFormat::WebP}, {"tif", ImageFormat::Tiff},    {"tiff", ImageFormat::Tiff},
      {"tga", ImageFormat::Tga},  {"dds", ImageFormat::Dds},      {"bmp", ImageFormat::Bmp},
      {"ico", ImageFormat::Ico},  {"hdr", ImageFormat::Hdr},      {"exr", ImageFormat::OpenExr},
      {"pbm", ImageFormat::Pnm},  {"pam", ImageFormat::Pnm},      {"ppm", ImageFormat::Pnm},
      {"pgm", ImageFormat::Pnm},  {"pnm", ImageFormat::Pnm},      {"ff", ImageFormat::Farbfeld},
      {"avif", ImageFormat::Avif}, {"qoi", ImageFormat::Qoi},
  };
  for (const Entry& e : table) {
    // ext is a std::string, so this compares text, not pointers; an empty extension matches no
    // entry.
    if (ext == e.ext) return e.format;
  }
  return std::nullopt;
}

// Without a default case the compiler can warn when a new format has no name here.
const char* format_name(ImageFormat f) {
  switch (f) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Pnm: return "PNM";
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Tga: return "TGA";
    case ImageFormat::Dds: return "DDS";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Ico: return "ICO";
    case ImageFormat::Hdr: return "HDR";
    case ImageFormat::OpenExr: return "OpenEXR";
    case ImageFormat::Farbfeld: return "farbfeld";
    case ImageFormat::Avif: return "AVIF";
    case ImageFormat::Qoi: return "QOI";
  }
  return "unknown";
}

// Must list the formats that decode_image and read_image_header have cases for; a format left out
// here is refused before its decoder is reached.
bool has_decoder(ImageFormat f) {
  return f == ImageFormat::Png || f == ImageFormat::Jpeg || f == ImageFormat::WebP ||
         f == ImageFormat::Tiff || f == ImageFormat::Bmp;
}

std::string unknown_format_message() { return "The image format could not be determined"; }

std::string unsupported_format_message(ImageFormat f) {
  return std::string("The image format ") + format_name(f) + " is not supported";
}

}  // namespace qm::image
