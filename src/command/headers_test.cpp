/*
 * Checks header reading from raw value to decoded text, number or upload, including the exact
 * error messages. Most cases build a request with a single header and call the public readers on
 * it.
 */
#include "command/headers.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// The payload stays at its default, the first alternative of the variant, which is an empty Json
// value rather than bytes.
Request with_header(std::string name, std::string value) {
  Request r;
  r.headers.emplace_back(std::move(name), std::move(value));
  return r;
}

TEST(ReadHeaderValue, DecodesPercentEscapesByTheByteRules) {
  struct Case {
    std::string raw, decoded;
  } cases[] = {
      {"C%3A%5CPhotos%5C%C3%A9t%C3%A9.jpg", "C:\\Photos\\\xC3\xA9t\xC3\xA9.jpg"},
      {"%c3%a9", "\xC3\xA9"},                 // lower-case hex digits
      {"%C3", "\xEF\xBF\xBD"},                // a lone lead byte becomes U+FFFD
      {"a%C3b", "a\xEF\xBF\xBD" "b"},
      {"100%", "100%"},                       // percent at the end
      {"x%4", "x%4"},                         // only one byte follows
      {"%zz%41", "%zzA"},                     // not hex: kept, decoding goes on
      {"%+41", "%+41"},
      {"a+b", "a+b"},                         // plus never becomes a space
      {"tab\there", "tab\there"},
      {"", ""},
      {"%%41", "%A"},
  };
  // The reader is called rather than percent_decode alone, so the expected texts also include the
  // UTF-8 repair that follows decoding.
  for (const auto& c : cases) {
    auto v = read_header_value(with_header("x-path", c.raw), "x-path");
    ASSERT_TRUE(v.ok()) << c.raw;
    EXPECT_EQ(*v, c.decoded) << c.raw;
  }
}

TEST(ReadHeaderValue, AbsentOrUnusableHeadersAreMissing) {
  EXPECT_EQ(read_header_value(Request{}, "x-path").error(), "missing x-path");
  // The same bytes are accepted when written as %C3%A9; sent raw they fail the ASCII check, and
  // the header counts as missing.
  EXPECT_EQ(read_header_value(with_header("x-path", "caf\xC3\xA9"), "x-path").error(), "missing x-path");
  EXPECT_EQ(read_header_value(with_header("x-path", "a\nb"), "x-path").error(), "missing x-path");
  EXPECT_EQ(read_header_value(with_header("x-key", "a\x7F"), "x-key").error(), "missing x-key");
}

TEST(ReadHeaderValue, AnEscapedNulIsRefused) {
  // The path would end at the NUL for the system: photo.jpg would be written
  // and photo.jpg<NUL>.png answered.
  for (const char* raw : {"photo.jpg%00.png", "%00", "a%00"}) {
    // The NUL is refused in the middle, as the whole value and at the end alike.
    auto v = read_header_value(with_header("x-path", raw), "x-path");
    ASSERT_FALSE(v.ok()) << raw;
    EXPECT_EQ(v.error(), "x-path holds a NUL character");
  }
  // Numbers are read through the text reader, so its NUL message comes out before any digit is
  // examined and "bad width" is not reached.
  EXPECT_EQ(read_header_u32(with_header("x-width", "64%00"), "x-width").error(), "x-width holds a NUL character");
  // An upload id with a NUL names no upload.
  Request r = with_header("x-upload", "id%00");
  // The id decodes to "id" plus a NUL and is looked up at its full length, so the error comes from
  // the store rather than from the header check.
  Uploads uploads;
  EXPECT_EQ(take_upload(r, uploads).error(), "the uploaded data is missing");
}

// The first header differs from the requested name in case and still wins, so the second, an exact
// match, is not reached.
TEST(ReadHeaderValue, NamesCompareCaseInsensitivelyAndTheFirstValueWins) {
  Request r;
  r.headers = {{"X-Path", "first"}, {"x-path", "second"}};
  EXPECT_EQ(*read_header_value(r, "x-path"), "first");
}

TEST(ReadHeaderU32, ParsesUnsignedDecimalOnly) {
  struct Case {
    std::string raw;
    bool ok;
    std::uint32_t value;
  } cases[] = {
      {"640", true, 640},        {"+640", true, 640},     {"0", true, 0},
      {"4294967295", true, 4294967295u},                  {"4294967296", false, 0},
      {"640 ", false, 0},        {" 640", false, 0},      {"-1", false, 0},
      {"", false, 0},            {"++1", false, 0},       {"+", false, 0},
      {"0x10", false, 0},        {"99999999999999999999", false, 0},
  };
  // 4294967295 is the largest 32-bit value and passes, while one more fails on its last digit. The
  // row of twenty nines is refused at the tenth digit, long before 64 bits could wrap.
  for (const auto& c : cases) {
    auto w = read_header_u32(with_header("x-width", c.raw), "x-width");
    EXPECT_EQ(w.ok(), c.ok) << c.raw;
    if (c.ok) {
      EXPECT_EQ(*w, c.value) << c.raw;
    } else {
      // This holds for the empty value too: the header is present, so it is bad rather than
      // missing.
      EXPECT_EQ(w.error(), "bad width") << c.raw;
    }
  }
  EXPECT_EQ(read_header_u32(with_header("x-height", "-3"), "x-height").error(), "bad height");
  EXPECT_EQ(read_header_u32(Request{}, "x-height").error(), "missing x-height");
}

}  // namespace
}  // namespace qm
