#pragma once
// A request's JSON arguments read from its body text, refused when nested
// deeper than any command's arguments can be: the JSON reader builds nested
// values on the thread's stack, and a body of a hundred thousand brackets
// would end the process.
#include <cstddef>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "command/request.h"

namespace qm {

// Objects and arrays may nest this deep; no argument of any command (the
// dialog plugin's filter lists included) comes close.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The deepest nesting of objects and arrays in the text, counted in one pass
// outside strings, stopping as soon as `limit` is passed. Says nothing about
// whether the text is valid JSON.
std::size_t json_depth(std::string_view text, std::size_t limit);

// The parsed arguments of `command`; an empty body is an empty object.
// Fails with a sentence naming the command when the body is not JSON or is
// nested deeper than kMaxJsonDepth.
Result<Json> parse_json_arguments(std::string_view command, ByteSpan body);

}  // namespace qm
