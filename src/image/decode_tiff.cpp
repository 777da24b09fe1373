// TIFF through libtiff. Samples are read strip by strip or tile by tile in
// the file's own layout; libtiff's RGBA reader is only the fallback for
// layouts read nowhere else, and it is asked not to turn the picture (the
// orientation step does that once, for every format alike).
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/os_error.h"
#include "image/decoders.h"

namespace qm::image {

namespace {

// The file libtiff reads: bytes in memory, or an open file read by
// ranges, so that a large TIFF (layers kept in private tags, many pages)
// is never loaded whole for the picture it leads with.
struct MemFile {
  ByteSpan data;
  // A value of 0 or more selects the file, and data is then ignored. The descriptor stays the
  // caller's: mem_close does not close it.
  int fd = -1;
  std::uint64_t fd_size = 0;
  std::uint64_t pos = 0;
  std::string message;

  std::uint64_t size() const { return fd >= 0 ? fd_size : data.size(); }
};

// Reads as much as is left and returns the count, so a read near the end comes back short and one
// past it returns 0: with size 100 and pos 90, a request for 20 gives 10.
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemFile*>(h);
  if (size < 0) return 0;
  const std::uint64_t total = f->size();
  const std::uint64_t left = f->pos < total ? total - f->pos : 0;
  std::uint64_t n = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(size));
  if (f->fd >= 0) {
    std::uint64_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(f->fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(f->pos + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::uint64_t>(got);
    }
    n = done;
  } else if (n) {
    std::memcpy(buf, f->data.data() + f->pos, n);
  }
  f->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  std::uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size() : 0;
  // A backward step arrives as a huge unsigned offset and wraps to the right place. Positions past
  // the end are accepted; mem_read then returns 0.
  f->pos = base + off;
  return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->size(); }
int mem_map(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemFile*>(h);
  if (f->fd >= 0) return 0;  // read by ranges instead
  *base = const_cast<std::uint8_t*>(f->data.data());
  *size = f->data.size();
  return 1;
}
void mem_unmap(thandle_t, void*, toff_t) {}

// Collects libtiff's text for message_or. Returning 1 tells libtiff the error is handled, so its
// global handler is not called as well.
int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* f = static_cast<MemFile*>(user);
  if (!f->message.empty()) return 1;  // keep the first, it names the cause
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  f->message = module && *module ? std::string(module) + ": " + buf : std::string(buf);
  return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Closes the TIFF on every way out of run. TIFFClose passes the MemFile to mem_close, so that must
// outlive this object.
struct Closer {
  TIFF* tif;
  ~Closer() {
    if (tif) TIFFClose(tif);
  }
};

std::string message_or(const MemFile& f, const char* fallback) {
  return f.message.empty() ? std::string(fallback) : f.message;
}

// libtiff keeps the address of f as its file handle and as the target for errors, so f must not
// move or die while the TIFF is open. The options are needed only for the open call and are freed
// right after it.
TIFF* open_tiff(MemFile& f) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, on_error, &f);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, on_warning, &f);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kDecodeBudget));
  // The m turns memory mapping off, so the bytes come through mem_read and mem_seek for both kinds
  // of source.
  TIFF* tif = TIFFClientOpenExt("TIFF", "rm", &f, mem_read, mem_write, mem_seek, mem_close, mem_size,
                                mem_map, mem_unmap, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

// Copies `rows` rows of a decoded block (block_w samples-per-pixel wide)
// into the picture at (x0, y0), keeping the first `keep` of `spp` samples;
// for planar data the block holds one sample `plane`.
void place(Picture& pic, const std::uint8_t* block, std::uint32_t block_w, std::uint32_t x0,
           std::uint32_t y0, std::uint32_t rows, std::uint32_t spp, int plane) {
  const std::size_t sb = pic.sample_bytes();
  const std::uint32_t keep = pic.channels;
  const std::uint32_t in_spp = plane < 0 ? spp : 1;
  // Tiles may overhang the right edge: for width 100 and 64-pixel tiles, the one at x0 = 64 yields
  // 36 columns. The row loop cuts the bottom the same way, while the step through the source stays
  // the full block width.
  const std::uint32_t cols = std::min(block_w, pic.width - x0);
  for (std::uint32_t r = 0; r < rows && y0 + r < pic.height; ++r) {
    const std::uint8_t* in = block + std::size_t(r) * block_w * in_spp * sb;
    std::uint8_t* out = pic.data.data() + (std::size_t(y0 + r) * pic.width + x0) * keep * sb;
    for (std::uint32_t c = 0; c < cols; ++c) {
      if (plane < 0) {
        // Copies the first keep samples and skips the rest, such as the fifth of an RGB picture
        // with five.
        std::memcpy(out + std::size_t(c) * keep * sb, in + std::size_t(c) * spp * sb, keep * sb);
      } else {
        std::memcpy(out + (std::size_t(c) * keep + plane) * sb, in + std::size_t(c) * sb, sb);
      }
    }
  }
}

// Turns white-is-zero grey into black-is-zero by subtracting from the maximum: 0 becomes 255 in 8
// bits, and 0.25 becomes 0.75 in floats, where 1.0 is taken as the maximum.
void invert(Picture& pic) {
  const std::size_t n = std::size_t(pic.width) * pic.height;
  const std::uint32_t grey_channels = 1;  // the alpha channel keeps its meaning
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint32_t c = 0; c < grey_channels; ++c) {
      std::uint8_t* p = pic.data.data() + (i * pic.channels + c) * pic.sample_bytes();
      if (pic.kind == SampleKind::U8) {
        *p = static_cast<std::uint8_t>(255 - *p);
      } else if (pic.kind == SampleKind::U16) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        v = static_cast<std::uint16_t>(65535 - v);
        std::memcpy(p, &v, 2);
      } else {
        float v;
        std::memcpy(&v, p, 4);
        v = 1.0f - v;
        std::memcpy(p, &v, 4);
      }
    }
  }
}

// Takes the layouts read_direct does not, such as palette or 1-bit pictures, and gives 8-bit RGBA
// for them all. Of pic only the size is used on entry.
Result<Picture> read_rgba_fallback(TIFF* tif, MemFile& f, Picture pic) {
  char emsg[1024] = {};
  if (!TIFFRGBAImageOK(tif, emsg)) return fail(emsg[0] ? emsg : message_or(f, "unsupported TIFF layout"));
  // Eight bytes a pixel: the four-byte raster and the four-byte result exist at the same time.
  if (!fits_budget(pic.width, pic.height, 8, 1)) return fail(budget_message());
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif, 0, emsg)) return fail(emsg);
  img.req_orientation = img.orientation;  // stored order; turned later
  std::vector<std::uint32_t> raster(std::size_t(pic.width) * pic.height);
  const int ok = TIFFRGBAImageGet(&img, raster.data(), pic.width, pic.height);
  TIFFRGBAImageEnd(&img);
  if (!ok) return fail(message_or(f, "cannot read TIFF image"));
  pic.channels = 4;
  pic.kind = SampleKind::U8;
  pic.data.resize(raster.size() * 4);
  // Asked for the file's own orientation, libtiff flips nothing: the raster
  // rows are the stored rows from the first down.
  for (std::uint32_t y = 0; y < pic.height; ++y) {
    for (std::uint32_t x = 0; x < pic.width; ++x) {
      const std::uint32_t v = raster[std::size_t(y) * pic.width + x];
      std::uint8_t* o = pic.data.data() + (std::size_t(y) * pic.width + x) * 4;
      o[0] = TIFFGetR(v);
      o[1] = TIFFGetG(v);
      o[2] = TIFFGetB(v);
      o[3] = TIFFGetA(v);
    }
  }
  return pic;
}

// Picks the sample type and channel count from the tags, then decodes block by block and lets
// place copy each one. A header-only call returns with the size set and no pixels.
Result<Picture> read_direct(TIFF* tif, MemFile& f, bool header_only) {
  Picture pic;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &pic.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &pic.height))
    return fail(message_or(f, "TIFF image has no size"));
  if (header_only) return pic;
  std::uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT,
                compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  // Photometric has no default, so an absent tag is inferred from the sample count.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && bps == 8 && planar == PLANARCONFIG_CONTIG) {
    // Has the JPEG codec deliver RGB. This must come before the tile and strip sizes are asked
    // for, since they can depend on it.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool rgb = photometric == PHOTOMETRIC_RGB;
  const bool sample_ok = (format == SAMPLEFORMAT_UINT && (bps == 8 || bps == 16)) ||
                         (format == SAMPLEFORMAT_IEEEFP && bps == 32);
  if (!sample_ok || !(grey || rgb) || (rgb && spp < 3) || spp < 1)
    return read_rgba_fallback(tif, f, pic);
  pic.kind = bps == 8 ? SampleKind::U8 : bps == 16 ? SampleKind::U16 : SampleKind::F32;
  // At most one extra sample is kept, as the last channel: grey with 4 samples gives 2 channels,
  // RGB with 5 gives 4.
  pic.channels = grey ? (spp >= 2 ? 2 : 1) : (spp >= 4 ? 4 : 3);
  if (!fits_budget(pic.width, pic.height, pic.channels, pic.sample_bytes())) return fail(budget_message());
  pic.data.assign(std::size_t(pic.width) * pic.height * pic.pixel_bytes(), 0);
  const int planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
  std::vector<std::uint8_t> block;
  if (TIFFIsTiled(tif)) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tile_size = TIFFTileSize(tif);
    // Checked before block is allocated, as the size derives from tags in the file; a zero tile
    // side would also keep the loops below from advancing.
    if (tw == 0 || th == 0 || tile_size <= 0 || std::uint64_t(tile_size) > kDecodeBudget)
      return fail(message_or(f, "bad TIFF tile layout"));
    block.resize(static_cast<std::size_t>(tile_size));
    for (int plane = 0; plane < planes; ++plane) {
      // Planes beyond the kept channels have no slot in the pixel, so they are not even decoded.
      if (planes > 1 && plane >= int(pic.channels)) break;
      for (std::uint32_t y = 0; y < pic.height; y += th) {
        for (std::uint32_t x = 0; x < pic.width; x += tw) {
          const ttile_t t = TIFFComputeTile(tif, x, y, 0, static_cast<std::uint16_t>(plane));
          if (TIFFReadEncodedTile(tif, t, block.data(), tile_size) < 0)
            return fail(message_or(f, "cannot read TIFF tile"));
          place(pic, block.data(), tw, x, y, th, spp, planes > 1 ? plane : -1);
        }
      }
    }
  } else {
    std::uint32_t rps = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    // The default is a huge number that means one strip for everything, so it is cut to the
    // height; a zero is raised to 1 so that the loop advances. With height 10 and 4 rows a strip,
    // strips start at 0, 4 and 8, and place drops the rows past the end.
    rps = std::min(std::max<std::uint32_t>(rps, 1), pic.height);
    const tmsize_t strip_size = TIFFStripSize(tif);
    if (strip_size <= 0 || std::uint64_t(strip_size) > kDecodeBudget)
      return fail(message_or(f, "bad TIFF strip layout"));
    block.resize(static_cast<std::size_t>(strip_size));
    for (int plane = 0; plane < planes; ++plane) {
      if (planes > 1 && plane >= int(pic.channels)) break;
      for (std::uint32_t y = 0; y < pic.height; y += rps) {
        const tstrip_t s = TIFFComputeStrip(tif, y, static_cast<std::uint16_t>(plane));
        if (TIFFReadEncodedStrip(tif, s, block.data(), strip_size) < 0)
          return fail(message_or(f, "cannot read TIFF strip"));
        place(pic, block.data(), pic.width, 0, y, rps, spp, planes > 1 ? plane : -1);
      }
    }
  }
  if (photometric == PHOTOMETRIC_MINISWHITE) invert(pic);
  return pic;
}

Result<Picture> run(MemFile& f, bool header_only) {
  TIFF* tif = open_tiff(f);
  if (!tif) return fail(message_or(f, "not a TIFF file"));
  Closer closer{tif};
  return read_direct(tif, f, header_only);
}

Result<Picture> run(ByteSpan data, bool header_only) {
  MemFile f;
  f.data = data;
  return run(f, header_only);
}

Result<Picture> run_fd(int fd, bool header_only) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(last_os_error());
  MemFile f;
  f.fd = fd;
  // The size is taken once, and mem_read and mem_seek treat it as the end of the file.
  f.fd_size = static_cast<std::uint64_t>(st.st_size);
  return run(f, header_only);
}

}  // namespace

Result<Picture> decode_tiff(ByteSpan data) { return run(data, false); }

Result<ImageHeader> tiff_header(ByteSpan data) {
  // Stops after the size tags, so a file whose pixels cannot be decoded may still report its size.
  auto r = run(data, true);
  if (!r) return std::move(r).take_error();
  return ImageHeader{r->width, r->height};
}

Result<Picture> decode_tiff_file(int fd) { return run_fd(fd, false); }

Result<ImageHeader> tiff_header_file(int fd) {
  auto r = run_fd(fd, true);
  if (!r) return std::move(r).take_error();
  return ImageHeader{r->width, r->height};
}

}  // namespace qm::image
