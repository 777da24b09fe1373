// JPEG through libjpeg-turbo.
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "image/decoders.h"
#include "raw/jpeg_error.h"

namespace qm::image {

namespace {

using ErrorState = raw::JpegErrorState;

// libjpeg only warns when the data ends early and pads the picture with
// grey; a cut-off file is a failure here.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) raw::jpeg_error_jump(cinfo);
  if (level < 0) cinfo->err->num_warnings++;
}

// Adobe writes CMYK JPEGs inverted; both kinds come out of libjpeg as
// values where 255 means no ink when the Adobe marker is present.
void cmyk_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, bool inverted) {
  for (std::size_t i = 0; i < pixels; ++i) {
    unsigned c = in[4 * i], m = in[4 * i + 1], y = in[4 * i + 2], k = in[4 * i + 3];
    if (!inverted) {
      c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
    }
    out[3 * i] = static_cast<std::uint8_t>((c * k + 127) / 255);
    out[3 * i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[3 * i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
}

// A progressive (or otherwise multi-scan) JPEG keeps every DCT coefficient
// of the picture until its last scan: 64 two-byte values per 8 x 8 block of
// each component at its own sampling. The budget is checked on that before
// libjpeg allocates it, and libjpeg itself is held to the budget besides.
std::uint64_t coefficient_bytes(const jpeg_decompress_struct& cinfo) {
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) return 0;
  const auto up = [](std::uint64_t v, std::uint64_t d) { return d ? (v + d - 1) / d : 0; };
  std::uint64_t total = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const std::uint64_t bw = up(up(std::uint64_t(cinfo.image_width) * comp.h_samp_factor, cinfo.max_h_samp_factor), 8);
    const std::uint64_t bh = up(up(std::uint64_t(cinfo.image_height) * comp.v_samp_factor, cinfo.max_v_samp_factor), 8);
    // Rows of blocks are allocated in groups of the sampling factor.
    total += up(bw, comp.h_samp_factor) * comp.h_samp_factor * up(bh, comp.v_samp_factor) * comp.v_samp_factor * 128;
  }
  return total;
}

void limit_memory(jpeg_decompress_struct& cinfo) {
  cinfo.mem->max_memory_to_use = static_cast<long>(kDecodeBudget);
}

// Runs libjpeg on the data; with header_only set, stops after the header.
// Everything that owns memory lives in the caller's frame, so a longjmp
// out of libjpeg never skips a destructor. Answers false with the message
// in err.message on failure.
[[gnu::noinline]] bool run_codec(ByteSpan data, bool header_only, Picture& pic,
                                 std::vector<std::uint8_t>& cmyk, ErrorState& err) {
  jpeg_decompress_struct cinfo;
  cinfo.err = raw::jpeg_error_manager(err);
  err.mgr.emit_message = on_message;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  limit_memory(cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  pic.width = cinfo.image_width;
  pic.height = cinfo.image_height;
  const bool is_cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    pic.channels = 1;
  } else if (is_cmyk) {
    cinfo.out_color_space = JCS_CMYK;
    pic.channels = 3;
  } else {
    cinfo.out_color_space = JCS_RGB;
    pic.channels = 3;
  }
  if (header_only) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  const std::uint64_t samples = std::uint64_t(pic.width) * pic.height * (pic.channels + (is_cmyk ? 4 : 0));
  if (samples + coefficient_bytes(cinfo) > kDecodeBudget) {
    std::snprintf(err.message, sizeof err.message, "%s", budget_message());
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t row_bytes = std::size_t(pic.width) * (is_cmyk ? 4 : pic.channels);
  std::vector<std::uint8_t>& target = is_cmyk ? cmyk : pic.data;
  target.resize(row_bytes * pic.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = target.data() + std::size_t(cinfo.output_scanline) * row_bytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  const bool inverted = cinfo.saw_Adobe_marker;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (is_cmyk) {
    pic.data.resize(std::size_t(pic.width) * pic.height * 3);
    cmyk_to_rgb(cmyk.data(), pic.data.data(), std::size_t(pic.width) * pic.height, inverted);
  }
  return true;
}

[[gnu::noinline]] bool run_rows(ByteSpan data, const RgbRowSink& sink, std::vector<std::uint8_t>& row,
                                std::vector<std::uint8_t>& rgb, ErrorState& err) {
  jpeg_decompress_struct cinfo;
  cinfo.err = raw::jpeg_error_manager(err);
  err.mgr.emit_message = on_message;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  limit_memory(cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool is_cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = is_cmyk ? JCS_CMYK : JCS_RGB;  // grey is expanded by libjpeg
  // Rows are streamed, so only the coefficients of a multi-scan file and
  // the row buffers are held.
  if (coefficient_bytes(cinfo) > kDecodeBudget) {
    std::snprintf(err.message, sizeof err.message, "%s", budget_message());
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t w = cinfo.output_width;
  row.resize(w * (is_cmyk ? 4 : 3));
  if (is_cmyk) rgb.resize(w * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
    if (is_cmyk) {
      cmyk_to_rgb(row.data(), rgb.data(), w, cinfo.saw_Adobe_marker);
      sink(rgb.data());
    } else {
      sink(row.data());
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

Result<Picture> run(ByteSpan data, bool header_only) {
  if (data.empty()) return fail("Empty input file");
  Picture pic;
  std::vector<std::uint8_t> cmyk;
  ErrorState err;
  if (!run_codec(data, header_only, pic, cmyk, err)) return fail(err.message);
  return pic;
}

}  // namespace

Result<Picture> decode_jpeg(ByteSpan data) { return run(data, false); }

Status decode_jpeg_rgb_rows(ByteSpan data, const RgbRowSink& sink) {
  if (data.empty()) return fail("Empty input file");
  std::vector<std::uint8_t> row, rgb;
  ErrorState err;
  if (!run_rows(data, sink, row, rgb, err)) return fail(err.message);
  return ok_status();
}

Result<ImageHeader> jpeg_header(ByteSpan data) {
  auto r = run(data, true);
  if (!r) return std::move(r).take_error();
  return ImageHeader{r->width, r->height};
}

}  // namespace qm::image
