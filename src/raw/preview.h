#pragma once
// The JPEG previews cameras store inside their RAW files, the orientation
// that applies to them, and which file names count as RAW.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"

namespace qm::raw {

// One JPEG found inside a file. It refers to the file's bytes: callers copy
// the range [start, start + length) when they keep it.
struct EmbeddedJpeg {
  std::size_t start = 0;   // offset of the FF of its FF D8
  std::size_t length = 0;  // up to and including the D9 of its EOI
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  ByteSpan bytes_in(ByteSpan file) const { return file.subspan(start, length); }
};

inline constexpr std::array<std::string_view, 22> RAW_EXTENSIONS = {
    "dng", "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2",
    "pef", "srw", "3fr", "iiq", "erf", "kdc", "x3f", "raw", "rwl", "mrw", "dcr"};

// The largest baseline, extended or progressive JPEG at least 160 pixels wide
// (ties keep the earlier one). Lossless streams are never chosen, and JPEGs
// nested inside a found JPEG (its EXIF thumbnail) are never visited. One
// forward pass; never fails.
std::optional<EmbeddedJpeg> find_embedded_jpeg(ByteSpan bytes);

// Whether the path's file name ends in one of RAW_EXTENSIONS (any case).
bool is_raw_path(std::string_view path);

// EXIF orientation codes 1..8 (1 = as stored).
// The Orientation of the primary image in a JPEG's own EXIF segment.
std::optional<std::uint32_t> preview_exif_orientation(ByteSpan jpeg);
// The Orientation entry of the first directory of a TIFF structure that
// starts at `offset` (its offsets are relative to that start).
std::optional<std::uint32_t> tiff_orientation_at(ByteSpan bytes, std::size_t offset);
// The orientation a RAW container records for its preview: its own TIFF
// header, else the TIFF block after the first "CMT1" box in the first MiB
// (CR3).
std::optional<std::uint32_t> container_orientation(ByteSpan bytes);

}  // namespace qm::raw
