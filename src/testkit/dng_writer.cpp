/*
 * Builds a DNG in memory from a spec: the picture is cut into strips or tiles, coded and appended
 * to a TiffWriter, and directories pointing at that data follow. Each block passes through cut and
 * then encode, which either packs the samples or hands them to the lossless JPEG encoder. The
 * offsets and sizes collected on the way become tag values, so data has to be appended before the
 * directory that lists it. Tags gather in two lists, one for the raw image and one for the camera,
 * which share a directory or are split between a SubIFD and IFD0.
 */
#include "testkit/dng_writer.h"

#include <algorithm>
#include <cmath>

#include "testkit/tiff_writer.h"

namespace qm::testkit {
namespace {

// One strip or tile of `rows` rows of `cols` pixels starting at (x0, y0);
// pixels outside the picture repeat its last column / row.
std::vector<std::uint16_t> cut(const DngSpec& s, std::uint32_t x0, std::uint32_t y0, std::uint32_t cols,
                               std::uint32_t rows) {
  const std::uint32_t spp = s.samples_per_pixel;
  std::vector<std::uint16_t> out(std::size_t(cols) * rows * spp);
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < cols; ++c) {
      // Clamping keeps edge tiles at full size, as TIFF requires of tiles. With a picture 20
      // pixels wide and 16 pixel tiles, the second tile starts at x0 = 16 and its columns 4 to 15
      // repeat x = 19. Width and height must be at least 1, because 0 - 1 would wrap to a huge
      // unsigned limit.
      const std::uint32_t y = std::min(y0 + r, s.height - 1), x = std::min(x0 + c, s.width - 1);
      for (std::uint32_t k = 0; k < spp; ++k)
        out[(std::size_t(r) * cols + c) * spp + k] = s.samples[(std::size_t(y) * s.width + x) * spp + k];
    }
  return out;
}

// Eight-bit samples take one byte each, 16-bit ones follow the writer's byte order, and other
// depths are packed high bit first whatever that order is. row_samples counts samples, not pixels,
// and matters only for the packed depths.
Bytes pack(const DngSpec& s, const std::vector<std::uint16_t>& v, std::uint32_t row_samples, const TiffWriter& w) {
  Bytes out;
  if (s.bits == 8) {
    for (auto x : v) out.push_back(static_cast<std::uint8_t>(x));
  } else if (s.bits == 16) {
    for (auto x : v) w.put16(out, x);
  } else {
    const std::size_t rows = v.size() / row_samples;
    for (std::size_t r = 0; r < rows; ++r) {
      std::uint64_t acc = 0;
      int have = 0;
      for (std::size_t i = 0; i < row_samples; ++i) {
        // The mask keeps stray high bits of a sample from spilling into the one before it. At 12
        // bits, 0xABC and 0xDEF come out as AB CD EF. Bits already written stay in acc, but the
        // cast to a byte drops them.
        acc = (acc << s.bits) | (v[r * row_samples + i] & ((1u << s.bits) - 1));
        have += static_cast<int>(s.bits);
        while (have >= 8) {
          out.push_back(static_cast<std::uint8_t>(acc >> (have - 8)));
          have -= 8;
        }
      }
      // Rows start on a byte boundary, so leftover bits move to the top of a last byte filled up
      // with zeros. Three 12-bit samples make 36 bits: four whole bytes, then one with 4 data bits
      // and 4 zeros.
      if (have > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - have)));
    }
  }
  return out;
}

Bytes encode(const DngSpec& s, const std::vector<std::uint16_t>& v, std::uint32_t cols, std::uint32_t rows,
             const TiffWriter& w) {
  if (s.compression != 7) return pack(s, v, cols * s.samples_per_pixel, w);
  LjpegOptions o = s.ljpeg;
  // The JPEG frame header has to agree with the bit depth tag, so a precision set in s.ljpeg is
  // overridden.
  o.precision = s.bits;
  // The samples stay in the same order but neighbouring pixels become components 0 and 1, so a 16
  // pixel row is coded as 8 pairs. cols has to be even, or the frame's rows would no longer line
  // up with the picture's.
  if (s.ljpeg_two_components && s.samples_per_pixel == 1)
    return encode_lossless_jpeg(v, cols / 2, rows, 2, o);
  return encode_lossless_jpeg(v, cols, rows, s.samples_per_pixel, o);
}

// The denominator is kept as given, without reducing: 1.5 over 100 becomes 150/100. Values must
// not be negative, and the scaled numerator has to fit in 32 bits.
std::vector<std::pair<std::uint32_t, std::uint32_t>> fractions(const std::vector<double>& v, double denominator) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (double x : v)
    out.push_back({static_cast<std::uint32_t>(std::llround(x * denominator)), static_cast<std::uint32_t>(denominator)});
  return out;
}

}  // namespace

Bytes write_dng(const DngSpec& s) {
  TiffWriter w(s.little_endian);
  std::vector<std::uint32_t> offsets, counts;
  if (s.tiled) {
    for (std::uint32_t ty = 0; ty < s.height; ty += s.tile_height)
      for (std::uint32_t tx = 0; tx < s.width; tx += s.tile_width) {
        const Bytes data = encode(s, cut(s, tx, ty, s.tile_width, s.tile_height), s.tile_width, s.tile_height, w);
        offsets.push_back(w.append(data));
        counts.push_back(static_cast<std::uint32_t>(data.size()));
      }
  } else {
    const std::uint32_t rps = s.rows_per_strip ? s.rows_per_strip : s.height;
    for (std::uint32_t y = 0; y < s.height; y += rps) {
      // Unlike an edge tile, the last strip is cut short: 12 rows at 5 per strip give strips of 5,
      // 5 and 2.
      const std::uint32_t rows = std::min(rps, s.height - y);
      const Bytes data = encode(s, cut(s, 0, y, s.width, rows), s.width, rows, w);
      offsets.push_back(w.append(data));
      counts.push_back(static_cast<std::uint32_t>(data.size()));
    }
  }

  // Only the offset and count lists grow here; the size tags still describe the real picture.
  for (std::uint32_t i = 0; i < s.extra_offsets; ++i) {
    offsets.push_back(0x7FFFFFF0u);
    counts.push_back(1000);
  }
  std::vector<TiffEntry> raw = {
      w.longs(254, {0}),
      w.longs(256, {s.width}),
      w.longs(257, {s.height}),
      w.shorts(258, std::vector<std::uint16_t>(s.samples_per_pixel, static_cast<std::uint16_t>(s.bits))),
      w.shorts(259, {static_cast<std::uint16_t>(s.compression)}),
      w.shorts(262, {static_cast<std::uint16_t>(s.linear_raw ? 34892 : 32803)}),
      w.shorts(277, {static_cast<std::uint16_t>(s.samples_per_pixel)}),
      w.shorts(284, {1}),
  };
  if (s.tiled) {
    raw.push_back(w.longs(322, {s.tile_width}));
    raw.push_back(w.longs(323, {s.tile_height}));
    raw.push_back(w.longs(324, offsets));
    raw.push_back(w.longs(325, counts));
  } else {
    raw.push_back(w.longs(273, offsets));
    raw.push_back(w.longs(278, {s.rows_per_strip ? s.rows_per_strip : s.height}));
    raw.push_back(w.longs(279, counts));
  }
  if (!s.linear_raw) {
    raw.push_back(w.shorts(33421, {2, 2}));
    raw.push_back(w.bytes_entry(33422, 1, {s.cfa.begin(), s.cfa.end()}));
    if (!s.cfa_plane_color.empty()) raw.push_back(w.bytes_entry(50710, 1, s.cfa_plane_color));
  }
  if (!s.linearization.empty()) raw.push_back(w.shorts(50712, s.linearization));
  if (s.black_repeat[0]) raw.push_back(w.shorts(50713, {static_cast<std::uint16_t>(s.black_repeat[0]),
                                                         static_cast<std::uint16_t>(s.black_repeat[1])}));
  if (!s.black.empty()) raw.push_back(w.rationals(50714, fractions(s.black, 100)));
  if (!s.white.empty()) raw.push_back(w.longs(50717, s.white));
  if (!s.crop_origin.empty()) raw.push_back(w.rationals(50719, fractions(s.crop_origin, 100)));
  if (!s.crop_size.empty()) raw.push_back(w.rationals(50720, fractions(s.crop_size, 100)));
  if (!s.active_area.empty()) raw.push_back(w.longs(50829, s.active_area));

  std::vector<TiffEntry> dng = {
      w.ascii(271, s.make),
      w.ascii(272, s.model),
      w.bytes_entry(50706, 1, {1, 4, 0, 0}),
      w.bytes_entry(50707, 1, {1, 1, 0, 0}),
      w.ascii(50708, s.make + " " + s.model),
  };
  if (s.orientation) dng.push_back(w.shorts(274, {*s.orientation}));
  if (!s.color_matrix1.empty()) {
    dng.push_back(w.srationals(50721, s.color_matrix1));
    dng.push_back(w.shorts(50778, {21}));  // D65
  }
  if (!s.color_matrix2.empty()) {
    dng.push_back(w.srationals(50722, s.color_matrix2));
    dng.push_back(w.shorts(50779, {21}));
  }
  if (!s.as_shot_neutral.empty()) dng.push_back(w.rationals(50728, fractions(s.as_shot_neutral, 1e6)));
  if (s.baseline_exposure) dng.push_back(w.srationals(50730, {*s.baseline_exposure}));

  // TIFF wants directory entries in ascending tag order. The lists are built by topic, and merging
  // them interleaves their tags, so each directory is sorted just before it is added.
  auto by_tag = [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; };
  std::uint32_t first;
  if (s.raw_in_subifd) {
    std::sort(raw.begin(), raw.end(), by_tag);
    // The raw directory is added first because IFD0 stores its offset in tag 330. The preview
    // pixels are likewise appended before the entry that points at them.
    const std::uint32_t raw_at = w.add_ifd(raw);
    // IFD0: an 8x8 grey RGB preview marked as reduced resolution.
    const Bytes preview(8 * 8 * 3, 128);
    const std::uint32_t preview_at = w.append(preview);
    std::vector<TiffEntry> ifd0 = {
        w.longs(254, {1}),     w.longs(256, {8}),        w.longs(257, {8}),
        w.shorts(258, {8, 8, 8}), w.shorts(259, {1}),    w.shorts(262, {2}),
        w.longs(273, {preview_at}), w.shorts(277, {3}),  w.longs(278, {8}),
        w.longs(279, {static_cast<std::uint32_t>(preview.size())}), w.shorts(284, {1}),
        w.longs(330, {raw_at}),
    };
    ifd0.insert(ifd0.end(), dng.begin(), dng.end());
    std::sort(ifd0.begin(), ifd0.end(), by_tag);
    first = w.add_ifd(ifd0);
  } else {
    raw.insert(raw.end(), dng.begin(), dng.end());
    std::sort(raw.begin(), raw.end(), by_tag);
    first = w.add_ifd(raw);
  }
  w.set_first_ifd(first);
  return w.finish();
}

DngSpec test_pattern_dng(std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint32_t spp) {
  DngSpec s;
  s.width = width;
  s.height = height;
  s.bits = bits;
  s.samples_per_pixel = spp;
  s.linear_raw = spp == 3;
  // Samples run from top / 8 to about five eighths of top, leaving room at both ends of the range.
  // At 14 bits top is 16383, so the values lie between 2047 and 10238.
  const std::uint32_t top = (1u << bits) - 1;
  s.samples.resize(std::size_t(width) * height * spp);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t k = 0; k < spp; ++k) {
        // Gradients with a little texture, so every predictor and code length is used.
        const std::uint32_t v = (x * 97 + y * 61 + k * 1000 + ((x * 7 + y * 13) % 17) * 5) % (top / 2 + 1);
        s.samples[(std::size_t(y) * width + x) * spp + k] = static_cast<std::uint16_t>(v + top / 8);
      }
  return s;
}

}  // namespace qm::testkit
