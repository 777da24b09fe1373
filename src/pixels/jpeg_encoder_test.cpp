/*
 * Encodes a flat 17 x 9 picture as a thumbnail and walks the resulting bytes segment by segment,
 * checking header fields, quantisation tables and segment order against values written out by
 * hand. The walk ends at the scan header, and the same bytes then go through the decoder to show
 * that the pixels survive. A last call with a 70000-pixel side checks the refusal and its wording.
 */
#include "pixels/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pixels/jpeg_decoder.h"

namespace qm::pixels {
namespace {

// The Annex K example tables in natural order.
constexpr int kLuma[64] = {16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57,
                           69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64,
                           81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                             99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Maps a position in a DQT segment to its index in the row-by-row tables above: position 2 holds
// the entry at index 8, the start of the second row.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

TEST(ThumbnailJpeg, SegmentsAndTables) {
  auto jpeg = encode_thumbnail_jpeg(Bytes(17 * 9 * 3, 200), 17, 9);
  ASSERT_TRUE(jpeg) << jpeg.error();
  const Bytes& d = *jpeg;
  ASSERT_GE(d.size(), 4u);
  EXPECT_EQ(d[0], 0xFF);
  EXPECT_EQ(d[1], 0xD8);
  EXPECT_EQ(d[d.size() - 2], 0xFF);
  EXPECT_EQ(d[d.size() - 1], 0xD9);
  std::vector<std::uint8_t> markers;
  std::vector<int> dht_classes;
  int dqt_seen = 0;
  std::size_t pos = 2;
  while (pos + 4 <= d.size()) {
    ASSERT_EQ(d[pos], 0xFF) << pos;
    const std::uint8_t m = d[pos + 1];
    // The length is big-endian and counts its own two bytes but not the marker, hence the step of
    // 2 + len at the end of the loop.
    const std::size_t len = std::size_t(d[pos + 2]) << 8 | d[pos + 3];
    const std::uint8_t* body = &d[pos + 4];
    markers.push_back(m);
    if (m == 0xE0) {
      EXPECT_EQ(Bytes(body, body + 14), (Bytes{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
    } else if (m == 0xC0) {
      EXPECT_EQ(Bytes(body, body + 15), (Bytes{8, 0, 9, 0, 17, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
    } else if (m == 0xDB) {
      EXPECT_EQ(len, 67u);  // one 8-bit table per segment
      EXPECT_EQ(body[0], dqt_seen);
      const int* table = dqt_seen == 0 ? kLuma : kChroma;
      // Quality 82 scales by 200 - 2 * 82 = 36 percent, so the first luma entry becomes (16 * 36 +
      // 50) / 100 = 6.
      for (int i = 0; i < 64; ++i)
        EXPECT_EQ(body[1 + i], std::clamp((table[kZigzag[i]] * 36 + 50) / 100, 1, 255)) << dqt_seen << ":" << i;
      ++dqt_seen;
    } else if (m == 0xC4) {
      dht_classes.push_back(body[0]);
    } else if (m == 0xDA) {
      // Entropy-coded data without a length field follows the scan header, so the walk cannot go
      // on.
      break;
    }
    pos += 2 + len;
  }
  EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xE0, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  // The high nibble is the class (0 DC, 1 AC), the low nibble the table number.
  EXPECT_EQ(dht_classes, (std::vector<int>{0x00, 0x10, 0x01, 0x11}));
  // And it decodes to what went in.
  Bytes first_row;
  auto back = decode_jpeg_rows(d, {}, [&](const std::uint8_t* row, std::uint32_t y, const JpegHeader& h) {
    if (y == 0) first_row.assign(row, row + h.output_width * h.channels);
  });
  ASSERT_TRUE(back);
  EXPECT_NEAR(first_row[0], 200, 2);

  auto too_big = encode_thumbnail_jpeg(Bytes(3 * 70000, 0), 70000, 1);
  ASSERT_FALSE(too_big);
  EXPECT_NE(too_big.error().find("70000 x 1"), std::string::npos);
  EXPECT_NE(too_big.error().find("1 and 65,535"), std::string::npos);
}

}  // namespace
}  // namespace qm::pixels
