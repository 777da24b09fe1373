#include "meta/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/os_error.h"

namespace qm {
namespace {

// libpng reports errors by longjmp; the message is kept here for the caller.
struct EncoderState {
  std::string message;
};

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<EncoderState*>(png_get_error_ptr(png));
  state->message = message ? message : "PNG encoding failed";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Everything between setjmp and the end of encoding uses only plain data, so
// that a longjmp out of libpng skips no destructor.
bool encode(std::FILE* file, png_uint_32 width, png_uint_32 height, int depth, const png_byte* pixels,
            const png_byte* profile, png_uint_32 profile_size, EncoderState* state) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, on_error, on_warning);
  if (!png) {
    state->message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    state->message = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (profile_size > 0) png_set_iCCP(png, info, "sRGB", PNG_COMPRESSION_TYPE_BASE, profile, profile_size);
  png_write_info(png, info);
  // The samples arrive little-endian; PNG stores them big-endian.
  if (depth == 16) png_set_swap(png);
  const std::size_t row = std::size_t{width} * 3 * (depth / 8);
  for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, pixels + row * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Status write_png_export(const std::filesystem::path& target, std::uint32_t width, std::uint32_t height,
                        unsigned depth, ByteSpan pixels, ByteSpan profile) {
  if (width == 0 || width > PNG_UINT_31_MAX) return fail("bad width");
  if (height == 0 || height > PNG_UINT_31_MAX) return fail("bad height");
  if (depth != 8 && depth != 16) return fail("bad bit depth");
  std::uint64_t size = 0;
  if (__builtin_mul_overflow(std::uint64_t{width} * 3 * (depth / 8), std::uint64_t{height}, &size) ||
      size != pixels.size())
    return fail("pixel size mismatch");

  std::FILE* file = std::fopen(target.c_str(), "wb");
  if (!file) return fail(last_os_error());
  char buffer[8192];
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  EncoderState state;
  const bool encoded = encode(file, width, height, static_cast<int>(depth), pixels.data(), profile.data(),
                              static_cast<png_uint_32>(profile.size()), &state);
  // libpng's own write callback turns a failed fwrite into "Write Error"; the system's text says more.
  const int write_error = std::ferror(file) ? errno : 0;
  const bool closed = std::fclose(file) == 0;
  if (write_error != 0) return fail(os_error_text(write_error));
  if (!encoded) return fail(state.message);
  if (!closed) return fail(last_os_error());
  return ok_status();
}

}  // namespace qm
