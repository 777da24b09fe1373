#pragma once
#include <filesystem>

namespace qm {

inline constexpr const char* kIdentifier = "com.corvandelith.quillmere";

// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
std::filesystem::path app_data_dir();
// $XDG_CACHE_HOME (default ~/.cache) joined with the identifier.
std::filesystem::path app_cache_dir();
// The folder of the running executable.
std::filesystem::path resource_dir();

}  // namespace qm
