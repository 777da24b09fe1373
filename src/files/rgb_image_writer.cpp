#include "files/rgb_image_writer.h"

#include <png.h>
#include <tiffio.h>

#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/os_error.h"
#include "base/utf8_text.h"

namespace qm {
namespace {

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// libtiff reports through callbacks; this one keeps the first message of the
// handle it was given.
int keep_tiff_error(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
  auto* message = static_cast<std::string*>(user);
  if (!message->empty()) return 1;
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, args);
  *message = module && *module ? std::string(module) + ": " + buf : std::string(buf);
  return 1;
}

Status save_tiff(const std::filesystem::path& file, ByteSpan rgb, std::uint32_t width, std::uint32_t height) {
  std::string message;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, keep_tiff_error, &message);
  // Classic TIFF offsets are 32-bit; larger pictures need the 64-bit variant.
  const bool big = rgb.size() > 0xF0000000u;
  TIFF* tif = TIFFOpenExt(file.c_str(), big ? "w8" : "w", options);
  TIFFOpenOptionsFree(options);
  const auto failed = [&]() -> Error {
    return fail("The TIFF file could not be written: " + (message.empty() ? std::string("write error") : message));
  };
  if (!tif) return failed();
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  for (std::uint32_t y = 0; ok && y < height; ++y) {
    // libtiff takes a mutable pointer but does not change the row.
    ok = TIFFWriteScanline(tif, const_cast<std::uint8_t*>(rgb.data() + y * row), y, 0) == 1;
  }
  ok = TIFFWriteDirectory(tif) == 1 && ok;
  TIFFClose(tif);
  return ok && message.empty() ? ok_status() : Status(failed());
}

struct PngFailure {
  std::jmp_buf jump;
  std::string message;
};

[[noreturn]] void png_failed(png_structp png, png_const_charp text) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  failure->message = text ? text : "write error";
  std::longjmp(failure->jump, 1);
}

void png_warned(png_structp, png_const_charp) {}

Status save_png(const std::filesystem::path& file, ByteSpan rgb, std::uint32_t width, std::uint32_t height) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return fail("The PNG file could not be written: " + last_os_error());
  // Kept outside the setjmp region so that a longjmp cannot leave them stale.
  PngFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_failed, png_warned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return fail("The PNG file could not be written: out of memory");
  }
  if (setjmp(failure.jump)) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return fail("The PNG file could not be written: " + failure.message);
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, rgb.data() + y * row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
  const int err = errno;
  if (std::fclose(out) != 0 || !flushed) {
    return fail("The PNG file could not be written: " + os_error_text(flushed ? errno : err));
  }
  return ok_status();
}

}  // namespace

Result<RgbFormat> rgb_format_for(const std::filesystem::path& path) {
  const std::string ext = path.extension().native();
  const std::string lower = lower_ascii(ext);
  if (lower == ".tif" || lower == ".tiff") return RgbFormat::kTiff;
  if (lower == ".png") return RgbFormat::kPng;
  if (ext.empty() || ext == ".") return fail("The picture cannot be saved without a file extension; use .tif, .tiff or .png.");
  return fail("The picture cannot be saved as \"" + lossy_utf8(ext) + "\"; use .tif, .tiff or .png.");
}

Status save_rgb8(const std::filesystem::path& file, RgbFormat format, ByteSpan rgb, std::uint32_t width,
                 std::uint32_t height) {
  if (rgb.size() != static_cast<std::size_t>(width) * height * 3) {
    return fail("pixel size mismatch");
  }
  // libtiff would accept a picture of no rows and write a file that readers
  // reject; neither format can hold an empty picture.
  if (width == 0 || height == 0) return fail(kNoPixels);
  return format == RgbFormat::kTiff ? save_tiff(file, rgb, width, height) : save_png(file, rgb, width, height);
}

}  // namespace qm
