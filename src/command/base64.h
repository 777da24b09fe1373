#pragma once
// Strict standard base64 (RFC 4648 alphabet, canonical "=" padding, no
// whitespace), with the messages the upload route reports to the page.
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace qm {

Result<Bytes> base64_decode(std::string_view text);
std::string base64_encode(ByteSpan bytes);
// The URL-safe alphabet without padding, for tokens.
std::string base64url_encode(ByteSpan bytes);

}  // namespace qm
