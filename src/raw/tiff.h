#pragma once
// Reader for TIFF-structured containers (DNG, CR2, RW2, TIFF blocks inside
// other files). It never fails loudly: damaged structures give an absent
// directory, a dropped entry or an empty value list, and each caller turns
// that into its own message.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "raw/byte_view.h"
#include "raw/tiff_tags.h"

namespace qm::raw {

// A whole file's bytes and the byte order its header names ("II" little,
// "MM" big). Offsets stored in the file are positions in this view.
using TiffView = ByteView;

// Byte size of one value of each TIFF field type 0..13; other types are 0.
inline constexpr std::array<std::uint64_t, 14> TYPE_SIZES = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

// No reader decodes more values than this from one tag, whatever its count says.
inline constexpr std::uint64_t MAX_TAG_VALUES = 0x100000;

std::uint64_t type_size(std::uint16_t type);

struct IfdEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint64_t count = 0;
  // Absolute position of the first value byte: inside the entry when the
  // values fit in 4 bytes, else the offset the entry stores.
  std::uint64_t value_pos = 0;
};

struct Ifd {
  std::vector<IfdEntry> entries;  // file order
  std::uint32_t next_offset = 0;  // 0 when there is none
};

std::optional<Ifd> read_ifd(const TiffView& view, std::uint64_t offset);

// The first entry with the tag, in file order.
std::optional<IfdEntry> find_entry(std::span<const IfdEntry> entries, std::uint16_t tag);

// The values as unsigned integers (no sign extension); none for rationals,
// floats and doubles. Values whose bytes fall outside the view are skipped.
std::vector<std::uint32_t> read_tag_values(const TiffView& view, const IfdEntry& entry);

// The values of the first entry with the tag as reals; empty when absent or text.
std::vector<double> tag_reals(std::span<const IfdEntry> entries, const TiffView& view, std::uint16_t tag);

std::optional<std::uint32_t> first_tag_value(std::span<const IfdEntry> entries, const TiffView& view,
                                             std::uint16_t tag);

// A text tag (BYTE, ASCII, SBYTE, UNDEFINED) as trimmed UTF-8 without
// trailing NULs; invalid sequences become U+FFFD. Other types give "".
std::string tag_text(ByteSpan file, const IfdEntry& entry);

// Whether the directory holds full-resolution sensor data (CFA or LinearRaw,
// not a reduced-resolution image).
bool is_raw_ifd(const TiffView& view, std::span<const IfdEntry> entries);

// `given` when present, else the first StripOffsets value unless it is
// 0xFFFFFFFF.
std::optional<std::uint32_t> offset_or_first_strip(std::optional<std::uint32_t> given,
                                                   std::span<const IfdEntry> entries, const TiffView& view);

}  // namespace qm::raw
