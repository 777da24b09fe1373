#pragma once
// 8-bit RGB to an uncompressed TIFF file through libtiff.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace qm::pixels {

struct TiffPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ByteSpan rgb;                      // rows top first, samples R, G, B
  std::uint32_t rows_per_strip = 0;  // 0: libtiff's default strips of about 8 KB
};

// Why a TIFF file was not written. libtiff writes through its own file
// handle, so a file that could not be opened (created, or given its header)
// is told apart from a failed write: callers word the two differently.
struct TiffFailure {
  bool opened = false;  // false: libtiff could not open the file
  int os_error = 0;     // errno when it could not be opened
  std::string message;  // libtiff's first error message, or empty
};

// Writes `picture` to `file` (BigTIFF when classic 32-bit offsets cannot hold
// it). The caller checks that `rgb` holds width × height × 3 bytes and that
// the picture is not empty. libtiff's messages go to the answer, never to
// standard error.
std::optional<TiffFailure> write_tiff(const std::filesystem::path& file, const TiffPicture& picture);

}  // namespace qm::pixels
