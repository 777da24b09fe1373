/*
 * Checks size, depth and buffer length first, then streams the output of pixels::encode_png into
 * the target through a write callback. Errors are reported in a fixed order: a failed write, then
 * the encoder's own message, then a failed close.
 */
#include "meta/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/os_error.h"
#include "pixels/png_encoder.h"

namespace qm {

Status write_png_export(const std::filesystem::path& target, std::uint32_t width, std::uint32_t height,
                        unsigned depth, ByteSpan pixels, ByteSpan profile) {
  if (width == 0 || width > PNG_UINT_31_MAX) return fail("bad width");
  if (height == 0 || height > PNG_UINT_31_MAX) return fail("bad height");
  if (depth != 8 && depth != 16) return fail("bad bit depth");
  std::uint64_t size = 0;
  // At the largest sizes the product exceeds 64 bits, and a wrapped value must not be compared
  // with the buffer size.
  if (__builtin_mul_overflow(std::uint64_t{width} * 3 * (depth / 8), std::uint64_t{height}, &size) ||
      size != pixels.size())
    return fail("pixel size mismatch");

  std::FILE* file = std::fopen(target.c_str(), "wb");
  if (!file) return fail(last_os_error());
  char buffer[8192];
  // The stream uses this stack buffer until fclose, so it has to be closed before the function
  // returns.
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  const Status encoded = pixels::encode_png({width, height, depth, pixels, profile},
                                            [file](const std::uint8_t* data, std::size_t size) {
                                              return std::fwrite(data, 1, size, file) == size;
                                            });
  // A failed fwrite ends the encode with "Write Error"; the system's text says more.
  const int write_error = std::ferror(file) ? errno : 0;
  // errno is saved above because fclose may overwrite it.
  const bool closed = std::fclose(file) == 0;
  if (write_error != 0) return fail(os_error_text(write_error));
  if (!encoded) return encoded;
  if (!closed) return fail(last_os_error());
  return ok_status();
}

}  // namespace qm
