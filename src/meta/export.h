#pragma once
// Export writing: which metadata an exported photo carries, and the file
// written from what the front end rendered.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "meta/exif.h"

namespace qm {

// The program's name as exports carry it in Software.
inline constexpr char kExportSoftware[] = "Quillmere 0.12.5";

// One export: where it goes, what the front end rendered and which
// metadata it carries.
struct ExportJob {
  std::string path;    // where the front end wants the file
  std::string format;  // "jpeg", "png", "webp" or "tiff"
  std::string kind;    // "encoded", "rgba8" or "rgb16"
  std::string meta;    // "all", "nolocation" or "none"; anything else acts as "nolocation"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string source;  // the photo the export was made from, or empty
  std::uint32_t quality = 90;  // 0..100, for WebP encoded here from pixels
};

// The fields an export carries: the whitelisted fields of the source's
// primary image (GPS only for "all", nothing for "none"), then ExifVersion
// when none was copied, then Orientation, Software, resolution, colour space
// and pixel size. `exif` may be null.
std::vector<ExifField> export_exif_fields(const ExifData* exif, std::string_view meta, std::uint32_t width,
                                          std::uint32_t height);

// Writes the export under the first free name at or after `job.path`
// (creating its folder) and answers the path written. Nothing is ever
// replaced, and a failure leaves no file behind.
Result<std::filesystem::path> write_export_file(const ExportJob& job, Bytes body);

}  // namespace qm
