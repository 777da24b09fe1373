// PNG through libpng.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "image/decoders.h"

namespace qm::image {

namespace {

// Decodes a PNG from memory, or just reads its size. run owns the state, the picture and the row
// pointers and lends them to run_codec, which drives libpng; libpng pulls its bytes through
// on_read. A failure inside libpng goes to on_error, which stores the text in State and jumps back
// into run_codec, where the structs are freed and false is returned for run to report.
struct State {
  ByteSpan data;
  std::size_t pos = 0;
  char message[256] = {};
};

void on_error(png_structp png, png_const_charp msg) {
  auto* st = static_cast<State*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t len) {
  auto* st = static_cast<State*>(png_get_io_ptr(png));
  // pos never exceeds the size, so the subtraction cannot wrap; png_error does not come back, so
  // the copy is never reached with too few bytes left.
  if (len > st->data.size() - st->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, st->data.data() + st->pos, len);
  st->pos += len;
}

// Owns nothing: buffers belong to the caller, so a longjmp out of libpng
// skips no destructor.
[[gnu::noinline]] bool run_codec(State& st, bool header_only, Picture& pic,
                                 std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, on_error, on_warning);
  if (!png) {
    std::snprintf(st.message, sizeof st.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // After an error, control arrives here a second time with a nonzero value, so this one branch
  // cleans up for every later libpng failure.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  // Width and height have no limit of their own; the memory budget decides.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_read_fn(png, &st, on_read);
  png_read_info(png, info);
  pic.width = png_get_image_width(png, info);
  pic.height = png_get_image_height(png, info);
  if (header_only) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
  // PNG stores 16-bit samples high byte first; this swaps them for a little-endian host.
  if (depth == 16) png_set_swap(png);
  png_set_interlace_handling(png);
  // Must follow the transformations, so that the channel count, depth and row size read below
  // describe the expanded output.
  png_read_update_info(png, info);
  pic.channels = png_get_channels(png, info);
  pic.kind = png_get_bit_depth(png, info) == 16 ? SampleKind::U16 : SampleKind::U8;
  (void)color;
  if (!fits_budget(pic.width, pic.height, pic.channels, pic.sample_bytes())) {
    std::snprintf(st.message, sizeof st.message, "%s", budget_message());
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const std::size_t row_bytes = std::size_t(pic.width) * pic.pixel_bytes();
  if (png_get_rowbytes(png, info) != row_bytes) {
    std::snprintf(st.message, sizeof st.message, "unexpected PNG row layout");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  pic.data.resize(row_bytes * pic.height);
  rows.resize(pic.height);
  for (std::uint32_t y = 0; y < pic.height; ++y) rows[y] = pic.data.data() + y * row_bytes;
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Result<Picture> run(ByteSpan data, bool header_only) {
  State st;
  st.data = data;
  Picture pic;
  std::vector<png_bytep> rows;
  if (!run_codec(st, header_only, pic, rows)) return fail(st.message);
  return pic;
}

}  // namespace

Result<Picture> decode_png(ByteSpan data) { return run(data, false); }

Result<ImageHeader> png_header(ByteSpan data) {
  auto r = run(data, true);
  if (!r) return std::move(r).take_error();
  return ImageHeader{r->width, r->height};
}

}  // namespace qm::image
