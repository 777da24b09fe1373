// Damaged and hostile files through the whole decoding road: every answer is
// a picture or one message, never a crash (run under the sanitizers in CI).
#include <gtest/gtest.h>

#include <random>

#include "raw/load.h"
#include "raw/preview.h"
#include "testkit/cr2_writer.h"
#include "testkit/rw2_writer.h"

namespace qm::raw {
namespace {

std::vector<std::uint16_t> scene(std::uint32_t w, std::uint32_t h) {
  const int level[4] = {900, 1800, 1800, 1200};
  std::vector<std::uint16_t> v(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) v[std::size_t{y} * w + x] = std::uint16_t(level[(x & 1) + 2 * (y & 1)] + (x * 7 + y) % 64);
  return v;
}

Bytes jpeg_markers(std::uint16_t w, std::uint16_t h) {
  return {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, std::uint8_t(h >> 8), std::uint8_t(h), std::uint8_t(w >> 8),
          std::uint8_t(w), 0x01, 0x01, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12,
          0x34, 0xFF, 0xD9};
}

std::vector<Bytes> seeds() {
  testkit::Rw2Options r;
  r.width = 56;
  r.height = 40;
  r.samples = scene(56, 40);
  r.crop = std::vector<std::uint32_t>{2, 4, 36, 50};
  r.preview = jpeg_markers(320, 200);
  testkit::Cr2Options c;
  c.width = 64;
  c.height = 32;
  c.samples = scene(64, 32);
  c.slices = std::vector<std::uint16_t>{1, 32, 32};
  c.sensor_info = std::vector<std::uint16_t>{34, 64, 32, 0, 0, 8, 0, 63, 31};
  c.color_data = testkit::canon_color_data(1273, 63, 2048, 1024, 1024, 1536);
  c.preview = jpeg_markers(640, 480);
  return {testkit::write_rw2(r).bytes, testkit::write_cr2(c)};
}

TEST(HostileInput, MutatedFilesGiveAPictureOrAMessage) {
  std::mt19937 rng(2024);
  int decoded = 0, failed = 0;
  for (const Bytes& seed : seeds()) {
    ASSERT_TRUE(decode_sensor_uncached(seed));
    for (int round = 0; round < 100; ++round) {
      Bytes b = seed;
      switch (round % 4) {
        case 0:  // flip a few bytes anywhere
          for (int k = 0; k < 4; ++k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
          break;
        case 1:  // cut the file short
          b.resize(rng() % b.size());
          break;
        case 2:  // large values into the directory area
          for (int k = 0; k < 3; ++k) {
            const std::size_t at = rng() % std::min<std::size_t>(b.size(), 600);
            for (std::size_t i = at; i < std::min(b.size(), at + 4); ++i) b[i] = 0xFF;
          }
          break;
        case 3:  // zeros over a run
          {
            const std::size_t at = rng() % b.size();
            for (std::size_t i = at; i < std::min(b.size(), at + 64); ++i) b[i] = 0;
          }
          break;
      }
      const auto r = decode_sensor_uncached(b);
      if (r) {
        ++decoded;
        EXPECT_EQ(r->pixels.size(), 3 * r->width * r->height);
        EXPECT_EQ(r->width % 2 + r->height % 2, 0u);
      } else {
        ++failed;
        EXPECT_FALSE(r.error().empty());
      }
      if (const auto p = find_embedded_jpeg(b)) {
        EXPECT_LE(p->start + p->length, b.size());
      }
    }
  }
  // Both outcomes occur: the mutations reach the decoders, not only the header checks.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace qm::raw
