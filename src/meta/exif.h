#pragma once
// The EXIF block of a photo file, parsed into typed fields. The reader is
// strict: any structural fault in the block gives no EXIF at all, never a
// partial list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace qm {

// Which directory an entry was read from; the same tag number means
// different things in different directories.
enum class ExifDir : std::uint8_t { Tiff, Exif, Gps, Interop };

// TIFF value types by their codes; Unknown covers every other code.
enum class ExifType : std::uint16_t {
  Unknown = 0,
  Byte = 1,
  Ascii = 2,
  Short = 3,
  Long = 4,
  Rational = 5,
  SByte = 6,
  Undefined = 7,
  SShort = 8,
  SLong = 9,
  SRational = 10,
  Float = 11,
  Double = 12,
};

struct URational {
  std::uint32_t num = 0;
  std::uint32_t den = 0;
};
struct SRational {
  std::int32_t num = 0;
  std::int32_t den = 0;
};

// One decoded value list. Only the member that belongs to `type` is filled:
//   Byte, Undefined -> bytes; Ascii -> ascii; Short, Long -> uints;
//   SByte, SShort, SLong -> ints; Rational -> rationals;
//   SRational -> srationals; Float -> floats; Double -> doubles;
//   Unknown -> unknown_type, count and offset (not decoded).
struct ExifValue {
  ExifType type = ExifType::Unknown;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> ascii;  // split at every zero byte, last empty piece dropped
  std::vector<std::uint32_t> uints;
  std::vector<std::int32_t> ints;
  std::vector<URational> rationals;
  std::vector<SRational> srationals;
  std::vector<float> floats;
  std::vector<double> doubles;
  std::uint16_t unknown_type = 0;
  std::uint32_t count = 0;   // as stored in the entry
  std::uint32_t offset = 0;  // the entry's value field, for Unknown
};

struct ExifField {
  std::uint16_t tag = 0;
  ExifDir dir = ExifDir::Tiff;
  std::uint16_t image_index = 0;  // 0 primary image, 1 thumbnail, ... along the chain
  ExifValue value;
};

namespace exif_tag {
inline constexpr std::uint16_t kMake = 271;
inline constexpr std::uint16_t kModel = 272;
inline constexpr std::uint16_t kOrientation = 274;
inline constexpr std::uint16_t kExposureTime = 33434;
inline constexpr std::uint16_t kFNumber = 33437;
inline constexpr std::uint16_t kExifPointer = 34665;
inline constexpr std::uint16_t kGpsPointer = 34853;
inline constexpr std::uint16_t kIsoSpeed = 34855;  // PhotographicSensitivity
inline constexpr std::uint16_t kDateTimeOriginal = 36867;
inline constexpr std::uint16_t kFocalLength = 37386;
inline constexpr std::uint16_t kPixelXDimension = 40962;
inline constexpr std::uint16_t kPixelYDimension = 40963;
inline constexpr std::uint16_t kInteropPointer = 40965;
inline constexpr std::uint16_t kLensModel = 42036;
}  // namespace exif_tag

struct ExifData {
  bool little_endian = true;       // byte order of the block it came from
  std::vector<ExifField> fields;   // in reading order; pointer entries are not fields

  // The field of the primary image (image index 0) with that tag in that directory.
  const ExifField* field(std::uint16_t tag, ExifDir dir) const;
  const ExifField* field(std::uint16_t tag, ExifDir dir, std::uint16_t image_index) const;
};

// First element of a BYTE, SHORT or LONG value; nothing for other types or none.
std::optional<std::uint32_t> exif_first_uint(const ExifField& field);
// First pair of a RATIONAL value as num / den (double precision, stored as
// float); nothing for a zero denominator, another type or an empty list.
std::optional<float> exif_first_rational(const ExifField& field);
// The display text of a field, with the special rules for ExposureTime and
// DateTimeOriginal of the EXIF directory.
std::string exif_display(const ExifField& field);
// Shortest decimal that reads back as the same number, never with an
// exponent and without a trailing ".0"; "inf", "-inf", "NaN" otherwise.
std::string exif_number_text(double value);
std::string exif_number_text(float value);

// Parse a TIFF structure (byte-order header, image directories and their
// EXIF, GPS and interoperability directories). Nothing on any fault.
std::optional<ExifData> parse_exif_tiff(ByteSpan tiff);

// Find the EXIF block by the container the bytes start with (TIFF, JPEG,
// PNG, WebP, HEIF) and parse it. Nothing when there is none or it is damaged.
std::optional<ExifData> exif_from_bytes(ByteSpan data);

// The EXIF of a file, by its container; RAW files whose container gives
// none are read through their embedded JPEG preview. Never fails: nothing
// means no EXIF could be read.
std::optional<ExifData> read_exif(const std::string& path);

}  // namespace qm
