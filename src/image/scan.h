#pragma once
// The library scan behind every import: the photo files under the given
// paths, with their file details and the camera details from their EXIF.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/request.h"
#include "meta/exif.h"

namespace qm::image {

// The answer of `scan`: {"files": [ScanEntry...], "rawSkipped": 0}.
Json scan_blocking(const std::vector<std::string>& paths, bool recursive);

// Appends the photo files found under folder (sorted by name bytes, depth
// first) to files. A folder already on the walk (reached again through a
// link) is skipped.
void walk_dir(const std::string& folder, bool recursive, std::vector<Json>& files);

// One ScanEntry, or nothing when the file's metadata cannot be read or it
// is not a regular file.
std::optional<Json> scan_entry(const std::string& path);

// The extension of the path's last component, A-Z lower-cased; empty when
// there is none.
std::string lower_extension(std::string_view path);

bool is_photo_path(std::string_view path);

// The display text of the primary image's field without its surrounding
// double quotes; nothing when absent or empty.
std::optional<std::string> exif_text(const ExifData& exif, std::uint16_t tag, ExifDir dir);

}  // namespace qm::image
