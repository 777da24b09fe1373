#pragma once
// Parameters of the byte commands travel in "x-" request headers.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "command/request.h"
#include "command/uploads.h"

namespace qm {

// Decoded text of one header, or "missing {name}"; a value that decodes to
// a NUL character fails with "{name} holds a NUL character".
Result<std::string> read_header_value(const Request& request, std::string_view name);
// Unsigned 32-bit decimal header: "missing {name}", "bad width", "bad height".
Result<std::uint32_t> read_header_u32(const Request& request, std::string_view name);
// The payload of a byte command: the upload named by x-upload, else the body
// (moved out of the request, never copied).
Result<Bytes> take_upload(Request& request, Uploads& uploads);

// The first value of a header as received (names compare case-insensitively).
const std::string* find_header(const Request& request, std::string_view name);
// %XX escapes decoded byte-wise; anything else is kept as it stands.
std::string percent_decode(std::string_view value);

}  // namespace qm
