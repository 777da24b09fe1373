/*
 * Serves files from a brotli-packed table, unpacking the chosen one anew for each request.
 * find_asset turns the request path into a key and tries up to four candidates in order; load
 * scans the table for an exact match, unpacks it and adds the media type. No state is kept between
 * calls.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include "base/utf8_text.h"
#include "command/headers.h"

namespace qm {
namespace {

std::optional<ServedAsset> load(AssetTable table, const std::string& key) {
  for (const auto& entry : table) {
    if (entry.key != key) continue;
    // The first entry with the key decides; a second one with the same key would not be tried,
    // even if this one fails to unpack.
    auto bytes = brotli_decompress(ByteSpan(entry.data, entry.size));
    // A damaged stream counts as missing and the lookup goes on.
    if (!bytes) return std::nullopt;
    return ServedAsset{key, std::move(*bytes), media_type_for(key)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Bytes> brotli_decompress(ByteSpan compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  Bytes out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // With no output space offered, the decoder keeps the data in its own buffer and asks for it
    // to be taken, which the inner loop does before the next round.
    std::size_t available_out = 0;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr, nullptr);
    std::size_t produced = 0;
    while (const std::uint8_t* chunk = BrotliDecoderTakeOutput(state, &produced)) {
      if (produced == 0) break;
      out.insert(out.end(), chunk, chunk + produced);
    }
  }
  // Success alone is not enough: bytes left after the end of the stream also refuse it. A stream
  // cut short ends the loop asking for more input and fails here too.
  const bool complete = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  BrotliDecoderDestroyInstance(state);
  if (!complete) return std::nullopt;
  return out;
}

std::string media_type_for(std::string_view key) {
  // Only the text after the last dot counts and case matters: "/a.min.js" is a script, while
  // "/A.JS" gets the fallback type.
  const auto dot = key.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : key.substr(dot + 1);
  struct Pair {
    std::string_view ext, type;
  };
  static constexpr Pair kTypes[] = {
      {"html", "text/html"},        {"js", "text/javascript"},      {"mjs", "text/javascript"},
      {"css", "text/css"},          {"svg", "image/svg+xml"},       {"wasm", "application/wasm"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},        {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"json", "application/json"},   {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},         {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"}, {"txt", "text/plain"},   {"onnx", "application/octet-stream"},
  };
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> find_asset(AssetTable table, std::string_view request_path) {
  std::string_view path = request_path;
  // Done before percent-decoding, so just one literal slash goes; an escaped "%2F" at the end
  // stays in the key.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = lossy_utf8(percent_decode(path));
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  const std::string key = "/" + decoded;
  // "/docs" is tried as "/docs", "/docs.html", "/docs/index.html" and last "/index.html".
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto found = load(table, candidate)) return found;
  }
  return std::nullopt;
}

}  // namespace qm
