// Writes small valid inputs for the fuzz targets: generated CR2 and RW2
// files, raw Panasonic blocks, and a file holding two JPEG previews.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/cr2_writer.h"
#include "testkit/rw2_writer.h"

namespace {

// Creates missing parent folders, so main can name nested paths in any order. The temporary stream
// closes the file at the end of its statement.
void save(const std::filesystem::path& p, const qm::Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::vector<std::uint16_t> scene(std::uint32_t w, std::uint32_t h) {
  // One level for each place in a 2 x 2 mosaic, plus a small ramp. At x = 3, y = 1 the index is 3,
  // so 1200 + 22 = 1222; no sample exceeds 1863.
  const int level[4] = {900, 1800, 1800, 1200};
  std::vector<std::uint16_t> v(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) v[std::size_t{y} * w + x] = std::uint16_t(level[(x & 1) + 2 * (y & 1)] + (x * 7 + y) % 64);
  return v;
}

// A skeleton of JPEG markers: start, frame header, scan header, two data bytes, end. Height
// precedes width, high byte first, so 320 x 200 is written 00 C8 01 40.
qm::Bytes jpeg_markers(std::uint16_t w, std::uint16_t h) {
  return {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, std::uint8_t(h >> 8), std::uint8_t(h), std::uint8_t(w >> 8),
          std::uint8_t(w), 0x01, 0x01, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12,
          0x34, 0xFF, 0xD9};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path out = argv[1];
  qm::testkit::Rw2Options r;
  r.width = 56;
  r.height = 40;
  r.samples = scene(56, 40);
  r.crop = std::vector<std::uint32_t>{2, 4, 36, 50};
  r.preview = jpeg_markers(320, 200);
  const auto rw2 = qm::testkit::write_rw2(r);
  save(out / "rw2" / "small.rw2", rw2.bytes);
  // Width (two bytes), then threads and chunks for the parallel decode (one
  // byte), then the blocks; the second seed's rows end in a short group.
  save(out / "panasonic_blocks" / "blocks", [&] {
    qm::Bytes b = {56, 0, 4 * 9 + 3};
    // Copying starts at data_offset, which leaves the RW2 header out of the seed.
    b.insert(b.end(), rw2.bytes.begin() + rw2.data_offset, rw2.bytes.end());
    return b;
  }());
  save(out / "panasonic_blocks" / "short_rows", [&] {
    const qm::testkit::PanasonicCode code = qm::testkit::encode_panasonic(scene(61, 40), 61);
    qm::Bytes b = {61, 0, 4 * 9 + 3};
    b.insert(b.end(), code.data.begin(), code.data.end());
    return b;
  }());
  qm::testkit::Cr2Options c;
  c.width = 64;
  c.height = 32;
  c.samples = scene(64, 32);
  // One slice of 32 columns, then a last one of 32, together the width of 64.
  c.slices = std::vector<std::uint16_t>{1, 32, 32};
  c.sensor_info = std::vector<std::uint16_t>{34, 64, 32, 0, 0, 8, 0, 63, 31};
  c.color_data = qm::testkit::canon_color_data(1273, 63, 2048, 1024, 1024, 1536);
  c.preview = jpeg_markers(640, 480);
  save(out / "cr2" / "small.cr2", qm::testkit::write_cr2(c));
  qm::Bytes two = jpeg_markers(160, 120);
  const qm::Bytes big = jpeg_markers(1616, 1080);
  two.insert(two.end(), big.begin(), big.end());
  // Trailing zeros keep the second preview's end marker from being the end of the input.
  two.resize(two.size() + 8, 0);
  save(out / "find_embedded_jpeg" / "two", two);
  return 0;
}
