// BMP, written here: no Debian library reads every header generation
// (OS/2 core, Windows 3 to 5), bit fields, RLE and the top-down variant.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "image/decoders.h"

namespace qm::image {

namespace {

// Turns BMP bytes into an RGB or RGBA picture, or reads just the size. Both entry points go
// through parse_header, which validates the header and yields an Info. decode then sets up the
// channel masks or the palette, allocates a zeroed picture and fills it from RLE codes or from
// rows of fixed length. The pixel writers rely on that order, since they look up the palette and
// write into a buffer already sized. Reader does not check its own reads, so has must be asked
// before u16 or u32.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

struct Reader {
  ByteSpan d;
  // Compares by subtraction, since pos + len could wrap: the first test makes sure that d.size() -
  // pos is not negative before the second uses it.
  bool has(std::uint64_t pos, std::uint64_t len) const { return pos <= d.size() && len <= d.size() - pos; }
  std::uint32_t u16(std::size_t p) const { return d[p] | (d[p + 1] << 8); }
  std::uint32_t u32(std::size_t p) const {
    return std::uint32_t(d[p]) | std::uint32_t(d[p + 1]) << 8 | std::uint32_t(d[p + 2]) << 16 |
           std::uint32_t(d[p + 3]) << 24;
  }
};

struct Field {
  std::uint32_t mask = 0, shift = 0, max = 0;
  // Accepts only one unbroken run of bits: 0x07E0 gives shift 5 and max 63, while 0xF00F has eight
  // set bits but is not 0xFF after the shift, so it fails. A zero mask is accepted and means the
  // channel is absent.
  bool set(std::uint32_t m) {
    mask = m;
    if (m == 0) return true;
    shift = static_cast<std::uint32_t>(std::countr_zero(m));
    const std::uint32_t bits = static_cast<std::uint32_t>(std::popcount(m));
    if ((m >> shift) != (bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1))) return false;
    max = m >> shift;
    return true;
  }
  std::uint8_t get(std::uint32_t px) const {
    // An absent channel has max 0, so this also keeps the division below from dividing by zero.
    if (mask == 0) return 0;
    const std::uint64_t v = (px & mask) >> shift;
    // Scales to 0..255 with rounding, so a 5-bit 31 becomes 255 and 16 becomes (4080 + 15) / 31 =
    // 132. The product needs 64 bits because a wide mask can hold values near 2^32.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

struct Info {
  std::uint32_t width = 0, height = 0;
  bool top_down = false;
  std::uint32_t bpp = 0, compression = kRgb, colours_used = 0;
  std::uint32_t header_size = 0, pixel_offset = 0;
};

Result<Info> parse_header(const Reader& r) {
  if (!r.has(0, 18) || r.d[0] != 'B' || r.d[1] != 'M') return fail("not a BMP file");
  Info info;
  info.pixel_offset = r.u32(10);
  info.header_size = r.u32(14);
  const std::uint32_t hs = info.header_size;
  if (hs != 12 && hs != 16 && hs != 40 && hs != 52 && hs != 56 && hs != 64 && hs != 108 && hs != 124)
    return fail("unsupported BMP header size " + std::to_string(hs));
  if (!r.has(14, hs)) return fail("BMP header is truncated");
  std::int64_t w, h;
  // The 12-byte header holds 16-bit sizes and the others 32-bit ones, so the bit depth sits at a
  // different offset too.
  if (hs == 12) {
    w = static_cast<std::int16_t>(r.u16(18));
    h = static_cast<std::int16_t>(r.u16(20));
    info.bpp = r.u16(24);
  } else {
    w = static_cast<std::int32_t>(r.u32(18));
    h = static_cast<std::int32_t>(r.u32(22));
    info.bpp = r.u16(28);
    // A 16-byte header ends at offset 30, right where this field would start, so compression keeps
    // its default.
    if (hs >= 20) info.compression = r.u32(30);
    if (hs >= 40) info.colours_used = r.u32(46);
  }
  if (w <= 0 || h == 0 || h == INT32_MIN) return fail("BMP image has an invalid size");
  // A negative height marks rows stored from the top; h is 64 bits wide, so negating it cannot
  // overflow.
  info.top_down = h < 0;
  info.width = static_cast<std::uint32_t>(w);
  info.height = static_cast<std::uint32_t>(h < 0 ? -h : h);
  return info;
}

Result<Picture> decode(ByteSpan data) {
  const Reader r{data};
  auto parsed = parse_header(r);
  if (!parsed) return std::move(parsed).take_error();
  const Info info = *parsed;
  const std::uint32_t bpp = info.bpp;
  const std::uint32_t comp = info.compression;
  const bool paletted = bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8;
  if (!paletted && bpp != 16 && bpp != 24 && bpp != 32) return fail("unsupported BMP bit depth " + std::to_string(bpp));
  if (comp == kRle8 && bpp != 8) return fail("BMP RLE8 needs 8 bits per pixel");
  if (comp == kRle4 && bpp != 4) return fail("BMP RLE4 needs 4 bits per pixel");
  if ((comp == kBitfields || comp == kAlphaBitfields) && bpp != 16 && bpp != 32)
    return fail("BMP bit fields need 16 or 32 bits per pixel");
  if (comp != kRgb && comp != kRle8 && comp != kRle4 && comp != kBitfields && comp != kAlphaBitfields)
    return fail("unsupported BMP compression " + std::to_string(comp));
  if ((comp == kRle8 || comp == kRle4) && info.top_down) return fail("a top-down BMP cannot be RLE compressed");

  // Bit fields: inside the header from version 2 on, else right after it.
  Field red, green, blue, alpha;
  bool has_alpha = false;
  std::size_t after_header = 14 + info.header_size;
  if (comp == kBitfields || comp == kAlphaBitfields) {
    // Offset 54 is the end of a 40-byte header and also where the larger headers keep their masks,
    // so one position serves both.
    const std::size_t masks_at = 14 + 40;
    const int count = (comp == kAlphaBitfields || info.header_size >= 56) ? 4 : 3;
    if (!r.has(masks_at, 4 * count)) return fail("BMP bit fields are truncated");
    if (!red.set(r.u32(masks_at)) || !green.set(r.u32(masks_at + 4)) || !blue.set(r.u32(masks_at + 8)) ||
        (count == 4 && !alpha.set(r.u32(masks_at + 12))))
      return fail("BMP bit field mask is not contiguous");
    has_alpha = alpha.mask != 0;
    if (info.header_size == 40) after_header += 4 * (comp == kAlphaBitfields ? 4 : 3);
  } else if (bpp == 16) {
    red.set(0x7C00);
    green.set(0x03E0);
    blue.set(0x001F);
  } else if (bpp == 32) {
    red.set(0x00FF0000);
    green.set(0x0000FF00);
    blue.set(0x000000FF);
  }

  std::vector<std::uint8_t> palette;  // RGB triples
  if (paletted) {
    const std::uint32_t entry = info.header_size == 12 ? 3 : 4;
    std::uint64_t n = info.colours_used ? info.colours_used : (1u << bpp);
    n = std::min<std::uint64_t>(n, 256);
    // Writers of the old header store only the colours they use: the
    // palette never reaches into the pixel data.
    if (info.pixel_offset > after_header) n = std::min<std::uint64_t>(n, (info.pixel_offset - after_header) / entry);
    if (!r.has(after_header, n * entry)) return fail("BMP palette is truncated");
    palette.resize(n * 3);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::size_t p = after_header + i * entry;
      palette[i * 3] = data[p + 2];
      palette[i * 3 + 1] = data[p + 1];
      palette[i * 3 + 2] = data[p];
    }
  }

  Picture pic;
  pic.width = info.width;
  pic.height = info.height;
  pic.channels = has_alpha ? 4 : 3;
  if (!fits_budget(pic.width, pic.height, pic.channels, 1)) return fail(budget_message());
  pic.data.assign(std::size_t(pic.width) * pic.height * pic.channels, 0);
  if (has_alpha) {
    for (std::size_t i = 3; i < pic.data.size(); i += 4) pic.data[i] = 255;
  }
  const std::uint32_t ch = pic.channels;
  auto out_row = [&](std::uint32_t stored_row) {
    // Unless the picture is top-down, rows run from the bottom: with height 2, stored row 0 lands
    // in y 1.
    const std::uint32_t y = info.top_down ? stored_row : pic.height - 1 - stored_row;
    return pic.data.data() + std::size_t(y) * pic.width * ch;
  };
  auto put_index = [&](std::uint8_t* px, std::uint32_t index) {
    // An index past the palette leaves the pixel at its initial zeros, that is black.
    if (std::size_t(index) * 3 + 2 < palette.size()) std::memcpy(px, &palette[index * 3], 3);
  };
  if (info.pixel_offset > data.size()) return fail("BMP pixel data is missing");
  std::size_t pos = info.pixel_offset;

  if (comp == kRle8 || comp == kRle4) {
    std::uint32_t x = 0, row = 0;
    for (;;) {
      if (!r.has(pos, 2)) return fail("BMP pixel data is truncated");
      const std::uint32_t a = data[pos], b = data[pos + 1];
      pos += 2;
      if (a > 0) {  // a run of a pixels
        // A run stops at the right edge and does not wrap to the next row. For RLE4 the two
        // nibbles alternate, high first: a = 3, b = 0x34 gives 3, 4, 3.
        for (std::uint32_t i = 0; i < a && x < pic.width && row < pic.height; ++i, ++x) {
          const std::uint32_t index = comp == kRle8 ? b : (i % 2 == 0 ? b >> 4 : b & 15);
          put_index(out_row(row) + std::size_t(x) * ch, index);
        }
      } else if (b == 0) {
        x = 0;
        ++row;
      } else if (b == 1) {
        break;
      } else if (b == 2) {
        if (!r.has(pos, 2)) return fail("BMP pixel data is truncated");
        x += data[pos];
        row += data[pos + 1];
        pos += 2;
      } else {  // b literal pixels, padded to a 16-bit boundary
        const std::size_t bytes = comp == kRle8 ? b : (b + 1) / 2;
        if (!r.has(pos, bytes)) return fail("BMP pixel data is truncated");
        for (std::uint32_t i = 0; i < b; ++i, ++x) {
          if (x >= pic.width || row >= pic.height) continue;
          const std::uint32_t index =
              comp == kRle8 ? data[pos + i] : (i % 2 == 0 ? data[pos + i / 2] >> 4 : data[pos + i / 2] & 15);
          put_index(out_row(row) + std::size_t(x) * ch, index);
        }
        // Three RLE8 pixels take 3 bytes plus 1 of padding; three RLE4 pixels take 2 bytes and
        // none.
        pos += bytes + (bytes & 1);
      }
      // Once the last row is done, the end marker is no longer required.
      if (row >= pic.height) break;
    }
    return pic;
  }

  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 * 4 = 12
  // bytes.
  const std::uint64_t stride = ((std::uint64_t(pic.width) * bpp + 31) / 32) * 4;
  if (!r.has(pos, stride * pic.height)) return fail("BMP pixel data is truncated");
  for (std::uint32_t row = 0; row < pic.height; ++row) {
    const std::uint8_t* in = data.data() + pos + row * stride;
    std::uint8_t* out = out_row(row);
    for (std::uint32_t x = 0; x < pic.width; ++x, out += ch) {
      if (paletted) {
        const std::uint32_t per_byte = 8 / bpp;
        const std::uint32_t byte = in[x / per_byte];
        // The leftmost pixel sits in the highest bits: at 4 bits per pixel, x = 0 shifts by 4 and
        // x = 1 by 0.
        const std::uint32_t shift = 8 - bpp * (x % per_byte + 1);
        put_index(out, (byte >> shift) & ((1u << bpp) - 1));
      } else if (bpp == 24) {
        out[0] = in[3 * x + 2];
        out[1] = in[3 * x + 1];
        out[2] = in[3 * x];
      } else {
        const std::uint32_t px = bpp == 16 ? (in[2 * x] | (in[2 * x + 1] << 8))
                                           : (std::uint32_t(in[4 * x]) | std::uint32_t(in[4 * x + 1]) << 8 |
                                              std::uint32_t(in[4 * x + 2]) << 16 | std::uint32_t(in[4 * x + 3]) << 24);
        out[0] = red.get(px);
        out[1] = green.get(px);
        out[2] = blue.get(px);
        if (has_alpha) out[3] = alpha.get(px);
      }
    }
  }
  return pic;
}

}  // namespace

Result<Picture> decode_bmp(ByteSpan data) { return decode(data); }

Result<ImageHeader> bmp_header(ByteSpan data) {
  // Only the header is examined, so a file with an unsupported bit depth still reports its size
  // here.
  auto info = parse_header(Reader{data});
  if (!info) return std::move(info).take_error();
  return ImageHeader{info->width, info->height};
}

}  // namespace qm::image
