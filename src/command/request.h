#pragma once
// What the shell hands the dispatcher for one IPC call, and what a command answers.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "command/json.h"

namespace qm {

struct Request {
  std::string command;
  // Named arguments (normally an object) or the raw request body.
  std::variant<Json, Bytes> payload;
  // Header name/value pairs as received, values as raw bytes.
  std::vector<std::pair<std::string, std::string>> headers;
};

// A JSON value (text, number, null, object) or raw bytes (large answers in
// storage that was not zero-filled before the command wrote it).
using Answer = std::variant<Json, Bytes, UnfilledBytes>;
using CommandResult = Result<Answer>;

}  // namespace qm
