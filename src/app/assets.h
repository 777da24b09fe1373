#pragma once
// The front end's build output, brotli-compressed into the executable, and
// the mapping from a request path to one of its files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace qm {

struct AssetEntry {
  std::string_view key;  // path inside the build folder with a leading "/"
  const std::uint8_t* data;
  std::size_t size;  // compressed length
};

using AssetTable = std::span<const AssetEntry>;

struct ServedAsset {
  std::string key;
  Bytes bytes;  // decompressed
  std::string media_type;
};

// The table compiled into the executable (defined by the generated source).
AssetTable embedded_assets();
// The SHA-256 digests of its script modules in the form a content security
// policy takes ("'sha256-...'"); no policy is configured, so nothing reads them.
std::span<const std::string_view> embedded_script_hashes();

// Maps a request path to a file: a trailing "/" and percent-escapes are
// undone, "" is the page, and a path that names no file falls back through
// ".html", "/index.html" and finally the page itself. Nothing only when the
// table has no page either.
std::optional<ServedAsset> find_asset(AssetTable table, std::string_view request_path);

// The media type that a file's extension calls for.
std::string media_type_for(std::string_view key);

// Whole-stream brotli decompression; nothing when the stream is damaged.
std::optional<Bytes> brotli_decompress(ByteSpan compressed);

}  // namespace qm
