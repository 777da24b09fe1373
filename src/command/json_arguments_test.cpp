#include "command/json_arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

ByteSpan span_of(const std::string& s) { return ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

std::string nested_paths(std::size_t depth) {
  return "{\"paths\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"recursive\":false}";
}

TEST(JsonArguments, ABodyNestedAHundredThousandDeepIsRefusedWithAMessage) {
  // Parsed as it stood, this body overflowed the stack and ended the process.
  auto r = parse_json_arguments("scan", span_of(nested_paths(100'000)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The arguments of scan are nested more than 64 levels deep.");
  // Unbalanced openings alone are refused the same way, before the reader sees them.
  EXPECT_FALSE(parse_json_arguments("scan", span_of(std::string(1'000'000, '{'))));
}

TEST(JsonArguments, NestingUpToTheLimitIsParsed) {
  // The object itself is one level, so the list brackets may take 63 more.
  auto at_limit = parse_json_arguments("scan", span_of(nested_paths(kMaxJsonDepth - 1)));
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_FALSE((*at_limit)["recursive"].get<bool>());
  EXPECT_FALSE(parse_json_arguments("scan", span_of(nested_paths(kMaxJsonDepth))));
}

TEST(JsonArguments, BracketsInsideStringsDoNotCount) {
  const std::string body = "{\"path\":\"" + std::string(500, '[') + "\\\"{{{" + "\",\"size\":512}";
  auto r = parse_json_arguments("thumbnail", span_of(body));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["size"].get<int>(), 512);
  EXPECT_EQ(json_depth("\"\\\\\"[[", 10), 2u);  // an escaped backslash ends before the quote
}

TEST(JsonArguments, EmptyBodiesAndBrokenText) {
  auto empty = parse_json_arguments("load_catalog", {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_object() && empty->empty());
  auto broken = parse_json_arguments("scan", span_of("{\"paths\":["));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "The arguments of scan are not valid JSON.");
}

}  // namespace
}  // namespace qm
