/*
 * Reads command parameters from request headers and picks the payload of a byte command. A value
 * goes through a fixed chain: the first matching name, a check for printable ASCII, percent
 * decoding, then replacement of invalid UTF-8. The text and number readers add a NUL check on top,
 * while the upload lookup uses the chain without it.
 */
#include "command/headers.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "base/utf8_text.h"

namespace qm {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Tests the value before decoding, so other bytes can arrive only as escapes. An empty value
// passes, which makes an empty header present rather than missing.
bool usable(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == 0x09 || (b >= 0x20 && b <= 0x7E);
  });
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    // Both digits must exist: in "x%4" just one byte follows, so the percent stays. A broken
    // escape consumes only its '%', which lets "%%41" become "%A".
    if (value[i] == '%' && i + 2 < value.size()) {
      const int hi = hex_digit(static_cast<unsigned char>(value[i + 1]));
      const int lo = hex_digit(static_cast<unsigned char>(value[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>((hi << 4) | lo));
        i += 3;
        continue;
      }
    }
    out.push_back(value[i]);
    ++i;
  }
  return out;
}

// The pointer refers into the request's own headers and is valid only while they stay unchanged.
const std::string* find_header(const Request& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (same_name(key, name)) return &value;
  }
  return nullptr;
}

namespace {

Result<std::string> decoded_header(const Request& request, std::string_view name) {
  const std::string* value = find_header(request, name);
  if (!value || !usable(*value)) return fail("missing " + std::string(name));
  // The UTF-8 repair must follow decoding, because escapes can form broken sequences: "%C3"
  // becomes U+FFFD.
  return lossy_utf8(percent_decode(*value));
}

}  // namespace

Result<std::string> read_header_value(const Request& request, std::string_view name) {
  auto text = decoded_header(request, name);
  // A "%00" would end a path at that point for the system, so the file
  // written would not be the one answered.
  if (text && text->find('\0') != std::string::npos) return fail(std::string(name) + " holds a NUL character");
  return text;
}

Result<std::uint32_t> read_header_u32(const Request& request, std::string_view name) {
  auto text = read_header_value(request, name);
  if (!text) return std::move(text).take_error();
  auto bad = [&]() -> Error {
    if (name == "x-width") return fail("bad width");
    if (name == "x-height") return fail("bad height");
    return fail("bad " + std::string(name));
  };
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return bad();
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return bad();
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit value cannot overflow however long the text is.
    if (v > std::numeric_limits<std::uint32_t>::max()) return bad();
  }
  return static_cast<std::uint32_t>(v);
}

Result<Bytes> take_upload(Request& request, Uploads& uploads) {
  // An id with a NUL is simply not found, like any other never uploaded.
  auto id = decoded_header(request, "x-upload");
  // Only an absent or unusable header falls back to the body. An id that names no upload is an
  // error, even when a body came along.
  if (!id) {
    if (auto* body = std::get_if<Bytes>(&request.payload)) return std::move(*body);
    return fail("expected raw bytes");
  }
  return uploads_take(uploads, *id);
}

}  // namespace qm
