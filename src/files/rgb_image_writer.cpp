/*
 * Writes 8-bit RGB pixels to a TIFF or PNG file. rgb_format_for picks the format from the file
 * name, separately from saving, so a caller can refuse a name before it touches the disk.
 * save_rgb8 checks the pixel count and passes the data to one of two writers, which put the
 * codec's or the system's error text into their own message.
 */
#include "files/rgb_image_writer.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/os_error.h"
#include "base/utf8_text.h"
#include "pixels/png_encoder.h"
#include "pixels/tiff_encoder.h"

namespace qm {
namespace {

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Status save_tiff(const std::filesystem::path& file, ByteSpan rgb, std::uint32_t width, std::uint32_t height) {
  const auto failure = pixels::write_tiff(file, {width, height, rgb, 0});
  if (!failure) return ok_status();
  // A failure may come without a message, and then "write error" stands in for it.
  return fail("The TIFF file could not be written: " +
              (failure->message.empty() ? std::string("write error") : failure->message));
}

Status save_png(const std::filesystem::path& file, ByteSpan rgb, std::uint32_t width, std::uint32_t height) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return fail("The PNG file could not be written: " + last_os_error());
  // The encoder hands over its output piece by piece; a short write answers false.
  const Status encoded = pixels::encode_png({width, height, 8, rgb, {}}, [out](const std::uint8_t* data, std::size_t n) {
    return std::fwrite(data, 1, n, out) == n;
  });
  if (!encoded) {
    std::fclose(out);
    return fail("The PNG file could not be written: " + encoded.error());
  }
  // fwrite may only have filled the buffer, so an error such as a full disk can first appear here.
  const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
  // Saved now because fclose may change errno.
  const int err = errno;
  // fclose comes first in the condition so that the file is closed even when the flush failed.
  if (std::fclose(out) != 0 || !flushed) {
    return fail("The PNG file could not be written: " + os_error_text(flushed ? errno : err));
  }
  return ok_status();
}

}  // namespace

Result<RgbFormat> rgb_format_for(const std::filesystem::path& path) {
  // The extension starts at the last dot: "a.b.PNG" gives ".PNG", while a file named just ".png"
  // has none.
  const std::string ext = path.extension().native();
  const std::string lower = lower_ascii(ext);
  if (lower == ".tif" || lower == ".tiff") return RgbFormat::kTiff;
  if (lower == ".png") return RgbFormat::kPng;
  if (ext.empty() || ext == ".") return fail("The picture cannot be saved without a file extension; use .tif, .tiff or .png.");
  return fail("The picture cannot be saved as \"" + lossy_utf8(ext) + "\"; use .tif, .tiff or .png.");
}

Status save_rgb8(const std::filesystem::path& file, RgbFormat format, ByteSpan rgb, std::uint32_t width,
                 std::uint32_t height) {
  // Widening comes before multiplying: 65,536 × 65,536 would wrap to 0 in 32 bits.
  if (rgb.size() != static_cast<std::size_t>(width) * height * 3) {
    return fail("pixel size mismatch");
  }
  // libtiff would accept a picture of no rows and write a file that readers
  // reject; neither format can hold an empty picture.
  if (width == 0 || height == 0) return fail(kNoPixels);
  return format == RgbFormat::kTiff ? save_tiff(file, rgb, width, height) : save_png(file, rgb, width, height);
}

}  // namespace qm
