#include <gtest/gtest.h>

#include "image/decoders.h"

namespace qm::image {
namespace {

void le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

struct BmpSpec {
  std::uint32_t header = 40;  // 12, 40, 56, 108, 124
  std::int32_t w = 3, h = 2;  // negative h: top-down
  std::uint16_t bpp = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;   // bit fields, written after a 40-byte header or inside a bigger one
  std::vector<std::uint8_t> palette;  // B, G, R triples
  Bytes pixels;                       // as stored (rows padded by the caller)
};

Bytes bmp(const BmpSpec& s) {
  Bytes dib;
  le(dib, s.header, 4);
  if (s.header == 12) {
    le(dib, std::uint16_t(s.w), 2);
    le(dib, std::uint16_t(s.h), 2);
    le(dib, 1, 2);
    le(dib, s.bpp, 2);
  } else {
    le(dib, std::uint32_t(s.w), 4);
    le(dib, std::uint32_t(s.h), 4);
    le(dib, 1, 2);
    le(dib, s.bpp, 2);
    le(dib, s.compression, 4);
    le(dib, s.pixels.size(), 4);
    le(dib, 2835, 4);
    le(dib, 2835, 4);
    le(dib, s.palette.size() / 3, 4);
    le(dib, 0, 4);
    if (s.header > 40) {
      for (std::size_t i = 0; i < 4; ++i) le(dib, i < s.masks.size() ? s.masks[i] : 0, 4);
      dib.resize(s.header, 0);
    } else {
      for (std::uint32_t m : s.masks) le(dib, m, 4);
    }
  }
  for (std::size_t i = 0; i < s.palette.size(); i += 3) {
    dib.insert(dib.end(), {s.palette[i], s.palette[i + 1], s.palette[i + 2]});
    if (s.header != 12) dib.push_back(0);
  }
  Bytes out = {'B', 'M'};
  le(out, 14 + dib.size() + s.pixels.size(), 4);
  le(out, 0, 4);
  le(out, 14 + dib.size(), 4);
  out.insert(out.end(), dib.begin(), dib.end());
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  return out;
}

// Pixels (x, y) of the decoded picture as channel values.
std::vector<int> at(const Picture& p, std::uint32_t x, std::uint32_t y) {
  std::vector<int> v;
  for (std::uint32_t c = 0; c < p.channels; ++c) v.push_back(p.data[(std::size_t(y) * p.width + x) * p.channels + c]);
  return v;
}

using V = std::vector<int>;

TEST(Bmp, LayoutsDecodeToTheSamePicture) {
  // Expected: top row red, green, blue; bottom row white, black, grey (128).
  const V want[2][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}}};
  const std::vector<std::uint8_t> palette = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128};
  struct Case { const char* name; BmpSpec spec; };
  const Case cases[] = {
      // Stored bottom-up, 24-bit BGR rows padded to 4 bytes.
      {"24-bit", {40, 3, 2, 24, 0, {}, {}, {255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}}},
      {"24-bit top-down", {40, 3, -2, 24, 0, {}, {}, {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0}}},
      {"core 8-bit palette", {12, 3, 2, 8, 0, {}, palette, {3, 4, 5, 0, 0, 1, 2, 0}}},
      {"4-bit palette", {40, 3, 2, 4, 0, {}, palette, {0x34, 0x50, 0, 0, 0x01, 0x20, 0, 0}}},
      {"RLE8", {40, 3, 2, 8, 1, {}, palette, {1, 3, 1, 4, 1, 5, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1}}},
      {"RLE4", {40, 3, 2, 4, 2, {}, palette, {0, 3, 0x34, 0x50, 0, 0, 0, 3, 0x01, 0x20, 0, 1}}},
  };
  for (const Case& c : cases) {
    auto pic = decode_bmp(bmp(c.spec));
    ASSERT_TRUE(pic) << c.name << ": " << pic.error();
    ASSERT_EQ(pic->width, 3u) << c.name;
    ASSERT_EQ(pic->height, 2u) << c.name;
    for (std::uint32_t y = 0; y < 2; ++y)
      for (std::uint32_t x = 0; x < 3; ++x) {
        EXPECT_EQ(at(*pic, x, y), want[y][x]) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(Bmp, BitFieldsAndAlpha) {
  // 16-bit 5-6-5 in a 40-byte header with masks after it: white, pure red.
  BmpSpec s565{40, 2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, {0xFF, 0xFF, 0x00, 0xF8}};
  auto a = decode_bmp(bmp(s565));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(at(*a, 0, 0), (V{255, 255, 255}));
  EXPECT_EQ(at(*a, 1, 0), (V{255, 0, 0}));
  // 32-bit with an alpha mask in a version 5 header.
  BmpSpec argb{124, 1, 1, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {}, {30, 20, 10, 77}};
  auto b = decode_bmp(bmp(argb));
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(at(*b, 0, 0), (V{10, 20, 30, 77}));
  // 16-bit without fields is 5-5-5.
  auto c = decode_bmp(bmp({40, 1, 1, 16, 0, {}, {}, {0x00, 0x7C, 0, 0}}));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(at(*c, 0, 0), (V{255, 0, 0}));
}

TEST(Bmp, DamagedFilesFail) {
  BmpSpec ok{40, 3, 2, 24, 0, {}, {}, Bytes(24, 0)};
  Bytes cut = bmp(ok);
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(decode_bmp(cut));
  BmpSpec zero = ok;
  zero.w = 0;
  EXPECT_FALSE(decode_bmp(bmp(zero)));
  BmpSpec depth = ok;
  depth.bpp = 7;
  EXPECT_FALSE(decode_bmp(bmp(depth)));
  BmpSpec gaps{40, 1, 1, 16, 3, {0xF00F, 0x07E0, 0x001F}, {}, {0, 0, 0, 0}};
  EXPECT_FALSE(decode_bmp(bmp(gaps)));
  // A header claiming 100000 x 100000 is refused before any pixel buffer.
  BmpSpec huge{40, 100000, 100000, 24, 0, {}, {}, {}};
  auto h = decode_bmp(bmp(huge));
  ASSERT_FALSE(h);
  EXPECT_NE(h.error().find("512 MiB"), std::string::npos) << h.error();
  // An RLE stream that runs out before its end marker.
  BmpSpec rle{40, 3, 2, 8, 1, {}, {0, 0, 0}, {2, 0}};
  EXPECT_FALSE(decode_bmp(bmp(rle)));
  EXPECT_FALSE(decode_bmp(Bytes{'B', 'M'}));
}

}  // namespace
}  // namespace qm::image
