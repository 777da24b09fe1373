#pragma once
// Stored subject mattes: opaque bytes under a hexadecimal key in the "mattes"
// folder of the cache.
#include <filesystem>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace qm {

inline constexpr std::size_t kLongestMatteKey = 64;

// The file of a key, "{key}.bin"; creates the "mattes" folder. A key that is
// not 1 to 64 hexadecimal digits fails with "bad key" before anything is made.
Result<std::filesystem::path> matte_path(std::string_view key);

// Stores a matte at its file (from matte_path), replacing the one held. A
// reader sees the earlier matte or the new one whole, never part of one, and
// a failed store keeps the earlier one.
Status store_matte(const std::filesystem::path& file, ByteSpan bytes);

}  // namespace qm
