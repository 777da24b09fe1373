#include "pixels/png_encoder.h"

#include <png.h>

#include <string>

namespace qm::pixels {
namespace {

// libpng reports errors by longjmp; the message is kept here for the caller.
struct EncoderState {
  const PngSink* sink = nullptr;
  std::string message;
};

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<EncoderState*>(png_get_error_ptr(png));
  state->message = message ? message : "PNG encoding failed";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<EncoderState*>(png_get_io_ptr(png));
  if (!(*state->sink)(data, size)) png_error(png, "Write Error");
}

void on_flush(png_structp) {}

// Everything between setjmp and the end of encoding uses only plain data, so
// that a longjmp out of libpng skips no destructor.
bool encode(const PngPicture& p, EncoderState* state) {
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
  png_set_write_fn(png, state, on_write, on_flush);
  png_set_IHDR(png, info, p.width, p.height, static_cast<int>(p.depth), PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!p.profile.empty())
    png_set_iCCP(png, info, "sRGB", PNG_COMPRESSION_TYPE_BASE, p.profile.data(),
                 static_cast<png_uint_32>(p.profile.size()));
  png_write_info(png, info);
  // The samples arrive little-endian; PNG stores them big-endian.
  if (p.depth == 16) png_set_swap(png);
  const std::size_t row = std::size_t{p.width} * 3 * (p.depth / 8);
  for (png_uint_32 y = 0; y < p.height; ++y) png_write_row(png, p.pixels.data() + row * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Status encode_png(const PngPicture& picture, const PngSink& sink) {
  EncoderState state;
  state.sink = &sink;
  if (!encode(picture, &state)) return fail(state.message);
  return ok_status();
}

}  // namespace qm::pixels
