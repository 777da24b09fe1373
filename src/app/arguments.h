#pragma once
// Decoding of a command's named arguments from the request's JSON object,
// with the messages the page receives for a missing or mistyped key.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "command/request.h"

namespace qm {

Result<std::string> arg_text(const Request& request, const char* key);
Result<std::vector<std::string>> arg_text_list(const Request& request, const char* key);
// A file system path: text, refused when it holds a NUL character, at which
// the system would end the path so that another file than the one named is used.
Result<std::string> arg_path(const Request& request, const char* key);
Result<std::vector<std::string>> arg_path_list(const Request& request, const char* key);
Result<bool> arg_bool(const Request& request, const char* key);
Result<std::uint32_t> arg_u32(const Request& request, const char* key);
// Any JSON value (used by the shell's plugins, whose arguments are objects).
Result<Json> arg_json(const Request& request, const char* key);

}  // namespace qm
