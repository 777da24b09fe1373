#include "pixels/jpeg_encoder.h"
#include "pixels/jpeg_error.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace qm::pixels {

namespace {

constexpr int kQuality = 82;

using ErrorState = JpegErrorState;

// libjpeg's output buffer, freed by its owner whatever happens.
struct OutBuffer {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~OutBuffer() { std::free(data); }
};

// No chroma subsampling, no restart markers, the standard Huffman tables,
// a JFIF 1.02 header without density, and the exact integer DCT.
void set_thumbnail_form(jpeg_compress_struct& c) {
  for (int i = 0; i < 3; ++i) {
    c.comp_info[i].h_samp_factor = 1;
    c.comp_info[i].v_samp_factor = 1;
  }
  c.optimize_coding = FALSE;
  c.restart_interval = 0;
  c.write_JFIF_header = TRUE;
  c.JFIF_major_version = 1;
  c.JFIF_minor_version = 2;
  c.density_unit = 0;
  c.X_density = 1;
  c.Y_density = 1;
  c.dct_method = JDCT_ISLOW;
}

// Baseline at `quality`; with `thumbnail`, the thumbnail format's settings
// besides (no chroma subsampling, JFIF 1.02, fixed Huffman tables).
[[gnu::noinline]] bool run_codec(ByteSpan rgb, std::uint32_t w, std::uint32_t h, int quality, bool thumbnail,
                                 OutBuffer& out, ErrorState& err) {
  jpeg_compress_struct c;
  c.err = jpeg_error_manager(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out.data, &out.size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  // Annex K tables scaled by 200 - 2 * quality, clamped to baseline range.
  jpeg_set_quality(&c, quality, TRUE);
  if (thumbnail) set_thumbnail_form(c);
  jpeg_start_compress(&c, TRUE);
  const std::size_t stride = std::size_t(w) * 3;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(rgb.data()) + c.next_scanline * stride;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// libjpeg writes the quantisation tables before the frame header; the
// thumbnail format puts the frame header first. Every segment before SOS
// carries its own length, so the order is changed by moving whole segments.
Result<Bytes> frame_header_first(const std::uint8_t* d, std::size_t n) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return fail("JPEG encoder produced no image");
  struct Seg { std::size_t at, len; std::uint8_t marker; };
  std::vector<Seg> segs;
  std::size_t pos = 2;
  while (pos + 4 <= n && d[pos] == 0xFF && d[pos + 1] != 0xDA) {
    const std::size_t len = 2 + (std::size_t(d[pos + 2]) << 8 | d[pos + 3]);
    if (pos + len > n) return fail("JPEG encoder produced a damaged image");
    segs.push_back({pos, len, d[pos + 1]});
    pos += len;
  }
  Bytes out;
  out.reserve(n);
  out.insert(out.end(), d, d + 2);
  auto emit = [&](auto pred) {
    for (const Seg& s : segs)
      if (pred(s.marker)) out.insert(out.end(), d + s.at, d + s.at + s.len);
  };
  emit([](std::uint8_t m) { return m >= 0xE0 && m <= 0xEF; });  // APPn
  emit([](std::uint8_t m) { return m == 0xC0; });                // SOF0
  emit([](std::uint8_t m) { return m == 0xDB; });                // DQT
  emit([](std::uint8_t m) { return m == 0xC4; });                // DHT
  emit([](std::uint8_t m) { return !(m >= 0xE0 && m <= 0xEF) && m != 0xC0 && m != 0xDB && m != 0xC4; });
  out.insert(out.end(), d + pos, d + n);
  return out;
}

}  // namespace

std::optional<std::string> jpeg_size_error(std::uint64_t width, std::uint64_t height) {
  if (width >= 1 && width <= kJpegMaxSide && height >= 1 && height <= kJpegMaxSide) return std::nullopt;
  return "The image size " + std::to_string(width) + " x " + std::to_string(height) +
         " cannot be written as JPEG: each side must be between 1 and 65,535 pixels";
}

Result<Bytes> encode_thumbnail_jpeg(ByteSpan rgb, std::uint32_t width, std::uint32_t height) {
  if (auto error = jpeg_size_error(width, height)) return fail(*error);
  if (rgb.size() != std::size_t(width) * height * 3) return fail("pixel size mismatch");
  OutBuffer out;
  ErrorState err;
  if (!run_codec(rgb, width, height, kQuality, true, out, err)) return fail(err.message);
  return frame_header_first(out.data, out.size);
}

Result<Bytes> encode_jpeg(ByteSpan rgb, std::uint32_t width, std::uint32_t height, int quality) {
  if (rgb.size() != std::size_t(width) * height * 3) return fail("pixel size mismatch");
  OutBuffer out;
  ErrorState err;
  if (!run_codec(rgb, width, height, quality, false, out, err)) return fail(err.message);
  return Bytes(out.data, out.data + out.size);
}

}  // namespace qm::pixels
