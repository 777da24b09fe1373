#include "base/utf8_text.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Utf8Lossy, KeepsValidTextAndReplacesEachBrokenSequence) {
  EXPECT_EQ(lossy_utf8("plain \xE2\x82\xAC \xF0\x9F\x93\xB7"), "plain \xE2\x82\xAC \xF0\x9F\x93\xB7");
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");          // overlong
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(lossy_utf8("\xE2\x82x"), "\xEF\xBF\xBDx");                    // truncated
  EXPECT_EQ(lossy_utf8("a\xE2\x82"), "a\xEF\xBF\xBD");                   // cut off at the end
  EXPECT_EQ(lossy_utf8("\xC3\xA9\xED\xA0\x80"), "\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // Bytes that never start a sequence, and the largest code point's neighbour.
  EXPECT_EQ(lossy_utf8("\x80\xFFz\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Utf8Valid, RejectsWhatLossyConversionWouldReplace) {
  for (const char* text : {"", "plain", "\xC3\xA9", "\xF4\x8F\xBF\xBF"}) EXPECT_TRUE(is_valid_utf8(text)) << text;
  for (const char* text : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_FALSE(is_valid_utf8(text)) << text;
  // Within long runs of ASCII, at every place against the runs' eight-byte steps.
  for (std::size_t at = 0; at <= 24; ++at) {
    std::string text(32, 'a');
    EXPECT_TRUE(is_valid_utf8(std::string(text).insert(at, "\xE2\x82\xAC"))) << at;
    EXPECT_FALSE(is_valid_utf8(std::string(text).insert(at, "\xE2\x82"))) << at;
    EXPECT_FALSE(is_valid_utf8(std::string(text).insert(at, "\x80"))) << at;
    EXPECT_FALSE(is_valid_utf8(text + std::string(at % 8, 'b') + "\xC3")) << at;
  }
}

}  // namespace
}  // namespace qm
