#include "pixels/tiff_encoder.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace qm::pixels {
namespace {

// libtiff reports through callbacks; this one keeps the first message of the
// handle it was given and stops libtiff's global handler from printing it.
int keep_first_error(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
  auto* message = static_cast<std::string*>(user);
  if (!message->empty()) return 1;
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, args);
  *message = module && *module ? std::string(module) + ": " + buf : std::string(buf);
  return 1;
}

int drop_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

std::optional<TiffFailure> write_tiff(const std::filesystem::path& file, const TiffPicture& p) {
  std::string message;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, keep_first_error, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options, drop_warning, nullptr);
  // Classic TIFF offsets are 32-bit; larger pictures need the 64-bit variant.
  const bool big = p.rgb.size() > 0xF0000000u;
  errno = 0;
  TIFF* tif = TIFFOpenExt(file.c_str(), big ? "w8" : "w", options);
  const int open_error = errno;
  TIFFOpenOptionsFree(options);
  if (!tif) return TiffFailure{false, open_error, message};

  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                         p.rows_per_strip ? p.rows_per_strip : TIFFDefaultStripSize(tif, 0));
  const std::size_t row = std::size_t{p.width} * 3;
  for (std::uint32_t y = 0; ok && y < p.height; ++y) {
    // libtiff takes a mutable pointer but does not change the row.
    ok = TIFFWriteScanline(tif, const_cast<std::uint8_t*>(p.rgb.data() + y * row), y, 0) == 1;
  }
  ok = TIFFWriteDirectory(tif) == 1 && ok;
  TIFFClose(tif);
  if (ok && message.empty()) return std::nullopt;
  return TiffFailure{true, 0, message};
}

}  // namespace qm::pixels
