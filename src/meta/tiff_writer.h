#pragma once
// Writes EXIF fields as a little-endian TIFF structure: image directory 0
// with an EXIF and a GPS sub-directory, entries sorted by tag. The same
// structure is the EXIF block of a JPEG (no strips) and, with the picture's
// strips appended, a whole TIFF file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "meta/exif.h"

namespace qm {

// The TIFF structure without strip data. When `strip_lengths` is given the
// strips are laid out one after another right behind the returned bytes, and
// directory 0 gets StripOffsets (273) and StripByteCounts (279) for them.
// Every field must belong to the TIFF, EXIF or GPS directory, have a known
// type, and appear once per directory. Fails when an offset would not fit
// in 32 bits.
Result<Bytes> write_tiff_structure(const std::vector<ExifField>& fields,
                                   const std::optional<std::vector<std::uint64_t>>& strip_lengths);

// Rows per strip: as many rows as fit in 64 KiB (at least 1, at most height).
std::uint32_t tiff_rows_per_strip(std::uint32_t width, std::uint32_t height, unsigned depth);

// An uncompressed RGB TIFF of `pixels` (rows top first, samples R, G, B of
// `depth` 8 or 16 bits, 16-bit samples little-endian as the file stores them)
// carrying `fields` and the colour profile. Creates or replaces `target`.
Status write_tiff_export(const std::filesystem::path& target, std::uint32_t width, std::uint32_t height,
                         unsigned depth, ByteSpan pixels, std::vector<ExifField> fields, ByteSpan profile);

// Field builders for values the program writes itself.
ExifField exif_short(std::uint16_t tag, ExifDir dir, std::vector<std::uint32_t> values);
ExifField exif_long(std::uint16_t tag, ExifDir dir, std::vector<std::uint32_t> values);
ExifField exif_rational(std::uint16_t tag, ExifDir dir, std::uint32_t num, std::uint32_t den);
ExifField exif_ascii(std::uint16_t tag, ExifDir dir, std::string text);
ExifField exif_undefined(std::uint16_t tag, ExifDir dir, ByteSpan bytes);

}  // namespace qm
