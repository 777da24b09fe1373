#pragma once
// The thumbnail command: a photo fitted into a size x size square as the
// thumbnail JPEG, kept on disk under a key of the photo's state and size.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace qm::image {

// The cache file for a key: <cache_root>/thumbs/<16 hex digits>.jpg.
std::filesystem::path thumbnail_cache_file(const std::filesystem::path& cache_root, std::uint64_t key);

// Makes the thumbnail without the cache.
Result<Bytes> make_thumbnail(const std::string& path, std::uint32_t size);

// The command's work, with the cache under cache_root (app_cache_dir in the
// program; tests pass their own folder).
Result<Bytes> thumbnail_blocking(const std::string& path, std::uint32_t size,
                                 const std::filesystem::path& cache_root);

}  // namespace qm::image
