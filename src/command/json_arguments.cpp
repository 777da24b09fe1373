/*
 * Turns a request body into JSON arguments in two steps: a flat scan measures the bracket nesting,
 * and only text within the limit reaches the parser.
 */
#include "command/json_arguments.h"

#include <string>

namespace qm {

std::size_t json_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      // An escape covers exactly one byte, so in \\" the second backslash is used up and the quote
      // closes the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Surplus closing brackets are ignored at zero, since the unsigned depth would otherwise
      // wrap.
      --depth;
    }
  }
  return deepest;
}

Result<Json> parse_json_arguments(std::string_view command, ByteSpan body) {
  if (body.empty()) return Json::object();
  const std::string_view text = text_view(body);
  if (json_depth(text, kMaxJsonDepth) > kMaxJsonDepth) {
    return fail("The arguments of " + std::string(command) + " are nested more than " +
                std::to_string(kMaxJsonDepth) + " levels deep.");
  }
  // The last argument turns parse exceptions off; broken text comes back as a discarded value
  // instead.
  Json args = Json::parse(text.begin(), text.end(), nullptr, false);
  if (args.is_discarded()) return fail("The arguments of " + std::string(command) + " are not valid JSON.");
  return args;
}

}  // namespace qm
