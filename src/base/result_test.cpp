#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail(std::string("not a digit: ") + c);
  return c - '0';
}

Status check_even(int v) {
  if (v % 2) return fail("odd");
  return ok_status();
}

// Two digits as a number, the first required even: every step's error is
// passed on as it stands, and nothing after a failed step runs.
Result<int> two_digits(const char* s, int& steps) {
  QM_TRY_ASSIGN(const int tens, parse_digit(s[0]));
  ++steps;
  QM_TRY(check_even(tens));
  ++steps;
  QM_TRY_ASSIGN(int ones, parse_digit(s[1]));
  ++steps;
  return tens * 10 + ones;
}

TEST(Try, PassesTheFirstErrorOnAndStopsThere) {
  const struct {
    const char* input;
    int value;
    const char* error;
    int steps;
  } cases[] = {{"42", 42, "", 3}, {"x2", 0, "not a digit: x", 0}, {"32", 0, "odd", 1}, {"4y", 0, "not a digit: y", 2}};
  for (const auto& c : cases) {
    int steps = 0;
    const Result<int> r = two_digits(c.input, steps);
    EXPECT_EQ(steps, c.steps) << c.input;
    if (*c.error) {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r) << c.input;
      EXPECT_EQ(*r, c.value);
    }
  }
}

}  // namespace
}  // namespace qm
