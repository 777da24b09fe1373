/*
 * Decodes a JPEG held in memory row by row, handing each row to the caller's sink. Both public
 * functions go through decode, which owns the buffers and error state, and run, which makes the
 * libjpeg calls; without a sink, run stops after the header. Errors inside libjpeg jump back to
 * run, which cleans up and answers false, and decode turns that into a failed result.
 */
#include "pixels/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "pixels/jpeg_error.h"

namespace qm::pixels {
namespace {

// Negative levels are warnings. Only the one for data that ends early becomes an error; others are
// counted and decoding goes on.
void on_message_strict(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_error_jump(cinfo);
  if (level < 0) cinfo->err->num_warnings++;
}

void cmyk_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, CmykRule rule, bool adobe) {
  if (rule == CmykRule::InvertedTruncated) {
    for (std::size_t i = 0; i < pixels; ++i) {
      const unsigned k = in[4 * i + 3];
      // Ink 200 with black 150 gives 30000 / 255 = 117, the fraction dropped.
      for (std::size_t c = 0; c < 3; ++c) out[3 * i + c] = static_cast<std::uint8_t>(in[4 * i + c] * k / 255);
    }
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    unsigned c = in[4 * i], m = in[4 * i + 1], y = in[4 * i + 2], k = in[4 * i + 3];
    if (!adobe) {
      c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
    }
    // Adding 127 rounds to nearest: the same 200 and 150 give 30127 / 255 = 118.
    out[3 * i] = static_cast<std::uint8_t>((c * k + 127) / 255);
    out[3 * i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[3 * i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
}

// 64 two-byte values per 8 x 8 block of each component at its own sampling,
// rows of blocks allocated in groups of the sampling factor.
std::uint64_t coefficient_bytes(const jpeg_decompress_struct& cinfo) {
  // A single-scan file is decoded as it is read, with no need to hold the whole picture's
  // coefficients.
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) return 0;
  const auto up = [](std::uint64_t v, std::uint64_t d) { return d ? (v + d - 1) / d : 0; };
  std::uint64_t total = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const std::uint64_t bw = up(up(std::uint64_t(cinfo.image_width) * comp.h_samp_factor, cinfo.max_h_samp_factor), 8);
    const std::uint64_t bh = up(up(std::uint64_t(cinfo.image_height) * comp.v_samp_factor, cinfo.max_v_samp_factor), 8);
    // For 100 x 100 pixels with colour halved both ways, brightness needs 13 blocks a side,
    // rounded up to 14, and each colour component 7: (196 + 49 + 49) * 128 = 37,632 bytes.
    total += up(bw, comp.h_samp_factor) * comp.h_samp_factor * up(bh, comp.v_samp_factor) * comp.v_samp_factor * 128;
  }
  return total;
}

// Buffers that outlive a jump out of libjpeg: they live in the caller's
// frame, so a longjmp never skips a destructor.
struct Buffers {
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> rgb;
  std::string refusal;
};

// With no sink, stops after the header. Answers false with the message in
// err.message or buffers.refusal.
[[gnu::noinline]] bool run(ByteSpan data, const JpegDecodeOptions& options, const JpegRowSink* sink,
                           JpegHeader& header, Buffers& buffers, JpegErrorState& err) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_error_manager(err);
  if (options.strict_end) err.mgr.emit_message = on_message_strict;
  // Set before the first libjpeg call, since creating the decoder can already fail. A jump arrives
  // here with a non-zero value.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  if (options.memory_limit) cinfo.mem->max_memory_to_use = static_cast<long>(options.memory_limit);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  header.width = cinfo.image_width;
  header.height = cinfo.image_height;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  header.colour = cmyk ? JpegColour::Cmyk : grey ? JpegColour::Grey : JpegColour::Rgb;
  header.channels = grey && options.keep_grey ? 1 : 3;
  // Chosen after the header is read, which sets libjpeg's defaults, and before decoding starts.
  // libjpeg turns YCCK into CMYK but not into RGB, so cmyk_to_rgb does the last step.
  cinfo.out_color_space = cmyk ? JCS_CMYK : header.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Header-only calls leave here, so they never run check_header and report coefficient_bytes as
  // 0.
  if (!sink) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  header.coefficient_bytes = coefficient_bytes(cinfo);
  if (options.check_header) {
    if (auto refusal = options.check_header(header)) {
      buffers.refusal = std::move(*refusal);
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  }
  // A denominator of 8 turns 64 x 48 into 8 x 6.
  if (header.scale_denom > 1) {
    cinfo.scale_num = 1;
    cinfo.scale_denom = header.scale_denom;
  }
  jpeg_start_decompress(&cinfo);
  // The output size is final once decoding has started, so the row buffers are sized from it only
  // now.
  header.output_width = cinfo.output_width;
  header.output_height = cinfo.output_height;
  const std::size_t w = cinfo.output_width;
  buffers.row.resize(w * static_cast<std::size_t>(cinfo.output_components));
  if (cmyk) buffers.rgb.resize(w * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, which advances output_scanline.
    const std::uint32_t y = cinfo.output_scanline;
    JSAMPROW r = buffers.row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
    if (cmyk) {
      cmyk_to_rgb(buffers.row.data(), buffers.rgb.data(), w, options.cmyk, cinfo.saw_Adobe_marker);
      (*sink)(buffers.rgb.data(), y, header);
    } else {
      (*sink)(buffers.row.data(), y, header);
    }
  }
  // Reads on to the end marker. With strict_end a file lacking it can still fail here, after the
  // sink has received every row.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

Result<JpegHeader> decode(ByteSpan data, const JpegDecodeOptions& options, const JpegRowSink* sink) {
  JpegHeader header;
  Buffers buffers;
  JpegErrorState err;
  // A refusal from the header check takes precedence; otherwise the message is libjpeg's.
  if (!run(data, options, sink, header, buffers, err))
    return fail(buffers.refusal.empty() ? std::string(err.message) : buffers.refusal);
  return header;
}

}  // namespace

Result<JpegHeader> read_jpeg_header(ByteSpan data, const JpegDecodeOptions& options) {
  return decode(data, options, nullptr);
}

Result<JpegHeader> decode_jpeg_rows(ByteSpan data, const JpegDecodeOptions& options, const JpegRowSink& sink) {
  return decode(data, options, &sink);
}

}  // namespace qm::pixels
