#include "testkit/cr2_writer.h"

#include <algorithm>

#include "testkit/ljpeg_encoder.h"
#include "testkit/tiff_writer.h"

namespace qm::testkit {
namespace {

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A little-endian directory that will sit at absolute position `base`, its
// out-of-line values right behind it (maker notes use file positions).
Bytes ifd_at(std::uint32_t base, const std::vector<TiffEntry>& entries) {
  Bytes dir, extra;
  const std::uint32_t extra_start = base + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  put16(dir, static_cast<std::uint16_t>(entries.size()));
  for (const auto& e : entries) {
    put16(dir, e.tag);
    put16(dir, e.type);
    put32(dir, e.count);
    if (e.data.size() <= 4) {
      Bytes f = e.data;
      f.resize(4, 0);
      dir.insert(dir.end(), f.begin(), f.end());
    } else {
      if (extra.size() % 2) extra.push_back(0);
      put32(dir, extra_start + static_cast<std::uint32_t>(extra.size()));
      extra.insert(extra.end(), e.data.begin(), e.data.end());
    }
  }
  put32(dir, 0);
  dir.insert(dir.end(), extra.begin(), extra.end());
  return dir;
}

}  // namespace

std::vector<std::uint16_t> canon_color_data(std::size_t n, std::size_t position, std::uint16_t r, std::uint16_t g1,
                                            std::uint16_t g2, std::uint16_t b) {
  std::vector<std::uint16_t> v(n, 0);
  if (position + 4 <= n) {
    v[position] = r;
    v[position + 1] = g1;
    v[position + 2] = g2;
    v[position + 3] = b;
  }
  return v;
}

Bytes write_cr2(const Cr2Options& o) {
  TiffWriter t(true, 42);
  // Bytes 8..15: "CR", version 2.0, then the raw directory's offset (set last).
  Bytes head = {'C', 'R', 2, 0, 0, 0, 0, 0};
  t.append(head);

  // The stream stores the slices one after another, each top to bottom.
  std::vector<std::uint16_t> stream;
  stream.reserve(o.samples.size());
  // Slice entries that do not add up to the width are written as they are,
  // over samples stored unsliced.
  if (o.slices && o.slices->size() == 3 && (*o.slices)[0] != 0 &&
      std::size_t{(*o.slices)[0]} * (*o.slices)[1] + (*o.slices)[2] == o.width) {
    const std::size_t k = (*o.slices)[0], a = (*o.slices)[1], b = (*o.slices)[2];
    std::size_t col = 0;
    for (std::size_t j = 0; j <= k; ++j) {
      const std::size_t sw = j < k ? a : b;
      for (std::size_t y = 0; y < o.height; ++y)
        for (std::size_t x = 0; x < sw; ++x) stream.push_back(o.samples[y * o.width + col + x]);
      col += sw;
    }
  } else {
    stream = o.samples;
  }
  LjpegOptions lo;
  lo.precision = o.precision;
  const Bytes ljpeg = encode_lossless_jpeg(stream, o.width / o.components, o.height, o.components, lo);
  const std::uint32_t data_at = t.append(ljpeg);
  std::uint32_t preview_at = 0;
  if (o.preview) preview_at = t.append(*o.preview);

  // Exif directory with the maker note as its only out-of-line value.
  std::uint32_t exif_at = 0;
  if (o.maker_note) {
    std::vector<TiffEntry> mn;
    if (o.sensor_info) mn.push_back(t.shorts(224, *o.sensor_info));
    if (o.color_data) mn.push_back(t.shorts(16385, *o.color_data));
    if (t.bytes().size() % 2) t.append(Bytes{});
    const std::uint32_t exif_pos = static_cast<std::uint32_t>((t.bytes().size() + 1) & ~std::size_t{1});
    const std::uint32_t note_pos = exif_pos + 2 + 12 * 2 + 4;
    const Bytes note = ifd_at(note_pos, mn);
    exif_at = t.add_ifd({t.shorts(0x829A, {1, 0}, 3), TiffEntry{37500, 7, static_cast<std::uint32_t>(note.size()), note}});
  }

  // The raw directory also ends IFD0's chain, where general TIFF readers look.
  std::vector<TiffEntry> rawdir;
  rawdir.push_back(t.shorts(259, {6}));
  rawdir.push_back(t.longs(273, {data_at}));
  rawdir.push_back(t.longs(279, {static_cast<std::uint32_t>(ljpeg.size())}));
  if (o.slices) rawdir.push_back(t.shorts(50752, *o.slices));
  const std::uint32_t raw_at = t.add_ifd(rawdir);

  std::vector<TiffEntry> ifd0;
  ifd0.push_back(t.ascii(271, "Canon"));
  if (o.model) ifd0.push_back(t.ascii(272, *o.model));
  if (o.preview) {
    ifd0.push_back(t.longs(273, {preview_at}));
  }
  if (o.orientation) ifd0.push_back(t.shorts(274, {*o.orientation}));
  if (o.preview) ifd0.push_back(t.longs(279, {static_cast<std::uint32_t>(o.preview->size())}));
  if (exif_at) ifd0.push_back(t.longs(34665, {exif_at}));
  const std::uint32_t ifd0_at = t.add_ifd(ifd0, raw_at);
  t.set_first_ifd(ifd0_at);


  Bytes out = t.finish();
  out[12] = raw_at & 0xFF;
  out[13] = (raw_at >> 8) & 0xFF;
  out[14] = (raw_at >> 16) & 0xFF;
  out[15] = raw_at >> 24;
  return out;
}

}  // namespace qm::testkit
