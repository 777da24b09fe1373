/*
 * Pins down which texts the decoder accepts, the exact message and offset it gives for the others,
 * and how the two encoders differ.
 */
#include "command/base64.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Base64Decode, AcceptsCanonicalPaddedText) {
  EXPECT_EQ(*base64_decode(""), Bytes{});
  EXPECT_EQ(*base64_decode("AAE="), (Bytes{0, 1}));
  EXPECT_EQ(*base64_decode("/w=="), (Bytes{0xFF}));
  EXPECT_EQ(*base64_decode("+/+/"), (Bytes{0xFB, 0xFF, 0xBF}));
  // Covers each byte value once. 256 bytes are 85 full groups and one byte over, so the round trip
  // also passes through a "==" ending.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(*base64_decode(base64_encode(all)), all);
}

TEST(Base64Decode, RejectsWithTheDecodersMessages) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"AAE", "Invalid padding"},
      {"AA=", "Invalid padding"},
      {"AAE=\n", "Invalid symbol 10, offset 4."},
      {"AA E", "Invalid symbol 32, offset 2."},
      {"AA-_", "Invalid symbol 45, offset 2."},
      {"A===", "Invalid symbol 61, offset 1."},
      {"=AAA", "Invalid symbol 61, offset 0."},
      {"AA==AAAA", "Invalid symbol 61, offset 2."},
      {"AAE=A", "Invalid symbol 61, offset 3."},
      {"AAAAA", "Invalid input length: 5"},
      {"A", "Invalid input length: 1"},
      {"AB==", "Invalid last symbol 66, offset 1."},
      {"AAF=", "Invalid last symbol 70, offset 2."},
  };
  // The cases also fix which check wins: "AAE=A" has a wrong length too, yet the misplaced padding
  // is what gets reported.
  for (const auto& c : cases) {
    auto r = base64_decode(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(Base64Encode, UrlAlphabetHasNoPadding) {
  // These bytes yield indexes 62 and 63, the two places where the alphabets differ.
  EXPECT_EQ(base64url_encode(Bytes{0xFB, 0xFF}), "-_8");
  EXPECT_EQ(base64_encode(Bytes{0xFB, 0xFF}), "+/8=");
}

}  // namespace
}  // namespace qm
