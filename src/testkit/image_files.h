#pragma once
// Tests only: writers of small image files in every format the decoders
// read, so that each test makes exactly the file it needs.
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "pixels/jpeg_error.h"

namespace qm::testing {

inline void write_bytes(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline Bytes read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// libjpeg's output of make_jpeg, freed whatever happens.
struct JpegOut {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~JpegOut() { std::free(data); }
};

// The codec run of make_jpeg: only plain locals between setjmp and the end,
// so that a jump out of libjpeg skips no destructor.
inline bool run_jpeg_compress(std::uint32_t w, std::uint32_t h, const Bytes& pixels, int channels, const Bytes& app1,
                              int quality, JpegOut& out, pixels::JpegErrorState& error) {
  jpeg_compress_struct c;
  c.err = pixels::jpeg_error_manager(error);
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out.data, &out.size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = channels;
  c.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  if (!app1.empty()) jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  for (std::uint32_t y = 0; y < h; ++y) {
    JSAMPROW row = const_cast<std::uint8_t*>(pixels.data()) + std::size_t(y) * w * channels;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// A baseline JPEG of RGB pixels (or grey with channels 1), optionally with
// an APP1 Exif block (the TIFF structure, without the "Exif\0\0" prefix).
// A size libjpeg refuses throws with its message, failing the test.
inline Bytes make_jpeg(std::uint32_t w, std::uint32_t h, const Bytes& pixels, int channels = 3,
                       const Bytes& exif_block = {}, int quality = 95) {
  Bytes app1;
  if (!exif_block.empty()) {
    app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), exif_block.begin(), exif_block.end());
  }
  JpegOut out;
  pixels::JpegErrorState error;
  if (!run_jpeg_compress(w, h, pixels, channels, app1, quality, out, error))
    throw std::runtime_error(std::string("make_jpeg: ") + error.message);
  return Bytes(out.data, out.data + out.size);
}

inline void png_append(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}

// A PNG; colour_type as libpng names it, depth 8 or 16 (16-bit samples
// given in machine order), optionally with an eXIf chunk.
inline Bytes make_png(std::uint32_t w, std::uint32_t h, const Bytes& pixels, int colour_type, int depth = 8,
                      const Bytes& exif_block = {}) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_append, nullptr);
  png_set_IHDR(png, info, w, h, depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!exif_block.empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif_block.size()), const_cast<png_bytep>(exif_block.data()));
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);
  const std::size_t row = png_get_rowbytes(png, info);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, pixels.data() + y * row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A TIFF written by libtiff; samples in machine order. Optional tiling,
// planar layout and an Orientation tag.
struct TiffSpec {
  std::uint32_t w = 1, h = 1;
  std::uint16_t spp = 3, bps = 8, photometric = PHOTOMETRIC_RGB;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  bool tiled = false, planar = false;
  std::uint16_t orientation = 0;
  std::uint16_t extra = 0;  // EXTRASAMPLE_* for an alpha channel
};

inline Bytes make_tiff(const std::filesystem::path& p, const TiffSpec& s, const Bytes& pixels) {
  TIFF* t = TIFFOpen(p.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bps);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.format);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (s.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, s.orientation);
  if (s.extra) {
    std::uint16_t extra[1] = {s.extra};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  const std::size_t sb = s.bps / 8;
  if (s.tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    Bytes tile(16 * 16 * s.spp * sb);
    for (std::uint32_t ty = 0; ty < s.h; ty += 16) {
      for (std::uint32_t tx = 0; tx < s.w; tx += 16) {
        std::fill(tile.begin(), tile.end(), 0);
        for (std::uint32_t y = 0; y < 16 && ty + y < s.h; ++y)
          std::memcpy(&tile[y * 16 * s.spp * sb], &pixels[((ty + y) * s.w + tx) * s.spp * sb],
                      std::min<std::uint32_t>(16, s.w - tx) * s.spp * sb);
        TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
      }
    }
  } else if (s.planar) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    Bytes row(s.w * sb);
    for (std::uint16_t c = 0; c < s.spp; ++c) {
      for (std::uint32_t y = 0; y < s.h; ++y) {
        for (std::uint32_t x = 0; x < s.w; ++x)
          std::memcpy(&row[x * sb], &pixels[((y * s.w + x) * s.spp + c) * sb], sb);
        TIFFWriteScanline(t, row.data(), y, c);
      }
    }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    for (std::uint32_t y = 0; y < s.h; ++y)
      TIFFWriteScanline(t, const_cast<std::uint8_t*>(&pixels[y * s.w * s.spp * sb]), y, 0);
  }
  TIFFClose(t);
  return read_bytes(p);
}

inline Bytes make_webp_lossless(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), int(w), int(h), int(w * 4), &out);
  Bytes result(out, out + n);
  WebPFree(out);
  return result;
}

// A PNG file holding only its signature, IHDR and an empty IDAT (CRCs
// correct): enough for a decoder to learn the size and nothing more.
inline Bytes png_header_only(std::uint32_t w, std::uint32_t h, std::uint8_t colour_type = 6) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h})
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
  b.insert(b.end(), {8, colour_type, 0, 0, 0});
  const uLong crc = crc32(0, b.data() + 12, 17);
  for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(crc >> (8 * i)));
  // An empty IDAT: the header is complete, the pixel data begins (and ends).
  const Bytes idat = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
  b.insert(b.end(), idat.begin(), idat.end());
  const uLong idat_crc = crc32(0, idat.data() + 4, 4);
  for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(idat_crc >> (8 * i)));
  return b;
}

}  // namespace qm::testing
