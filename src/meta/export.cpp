/*
 * Picks the metadata an export carries and writes the rendered picture to a new file.
 * write_export_file makes the folder and builds the field list from the source's EXIF, then
 * branches on kind and format. Encoded JPEG gets its metadata rewritten, encoded PNG and WebP pass
 * through after a signature check, and raw pixels go to the WebP, PNG or TIFF writer. The field
 * list reaches only JPEG and TIFF; PNG from pixels gets the colour profile alone.
 */
#include "meta/export.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "files/written_files.h"
#include "meta/icc_profile.h"
#include "meta/jpeg_rewrite.h"
#include "meta/png_writer.h"
#include "meta/tiff_writer.h"
#include "meta/webp_writer.h"

namespace qm {
namespace {

// Tags that export_exif_fields appends itself, such as 274 and 305 here or 40962 below, must stay
// off these lists: it appends them without looking for an earlier entry, so the result would hold
// them twice.
constexpr std::array<std::uint16_t, 6> kTiffWhitelist = {270, 271, 272, 306, 315, 33432};
// SubjectDistance (37382) is deliberately absent.
constexpr std::array<std::uint16_t, 33> kExifWhitelist = {
    33434, 33437, 34850, 34855, 34864, 36864, 36867, 36868, 36880, 36881, 36882,
    37377, 37378, 37379, 37380, 37381, 37383, 37384, 37385, 37386, 37520, 37521,
    37522, 41986, 41987, 41988, 41989, 41990, 42033, 42034, 42035, 42036, 42037};
constexpr std::uint16_t kExifVersion = 36864;

template <std::size_t N>
bool listed(const std::array<std::uint16_t, N>& tags, std::uint16_t tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// An unlisted TIFF or EXIF tag is dropped, so a tag reaches an export only by being added above.
// GPS has no list: it goes in whole or not at all.
bool copied(const ExifField& field, bool with_gps) {
  switch (field.dir) {
    case ExifDir::Tiff: return listed(kTiffWhitelist, field.tag);
    case ExifDir::Exif: return listed(kExifWhitelist, field.tag);
    case ExifDir::Gps: return with_gps;
    case ExifDir::Interop: return false;
  }
  return false;
}

bool holds(const std::vector<ExifField>& fields, std::uint16_t tag, ExifDir dir) {
  return std::any_of(fields.begin(), fields.end(), [&](const ExifField& f) { return f.tag == tag && f.dir == dir; });
}

// Encoded files are written as they came, but only when they are what their name says: some web
// views answer a canvas encode of a type they cannot write with a PNG.
bool looks_like(std::string_view format, ByteSpan body) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The size test must come first, since std::equal would read past a shorter body.
  if (format == "png") return body.size() >= 8 && std::equal(kPng, kPng + 8, body.begin());
  if (format == "webp")
    return body.size() >= 12 && std::equal(body.begin(), body.begin() + 4, "RIFF") &&
           std::equal(body.begin() + 8, body.begin() + 12, "WEBP");
  return true;
}

// Size of width × height pixels of `bytes_per_pixel`, or nothing when it does not fit in 64 bits.
bool pixel_bytes(std::uint32_t width, std::uint32_t height, std::uint64_t bytes_per_pixel, std::uint64_t& out) {
  // Two 32-bit factors always fit in 64 bits, so only the multiplication by bytes_per_pixel can
  // overflow and needs the check.
  return !__builtin_mul_overflow(std::uint64_t{width} * height, bytes_per_pixel, &out);
}

}  // namespace

std::vector<ExifField> export_exif_fields(const ExifData* exif, std::string_view meta, std::uint32_t width,
                                          std::uint32_t height) {
  std::vector<ExifField> fields;
  if (exif && meta != "none") {
    const bool with_gps = meta == "all";
    for (const ExifField& field : exif->fields) {
      if (field.image_index != 0) continue;
      if (!copied(field, with_gps)) continue;
      if (field.value.type == ExifType::Unknown) continue;
      // Of duplicate entries the first one read wins.
      if (holds(fields, field.tag, field.dir)) continue;
      fields.push_back(field);
      fields.back().image_index = 0;
    }
  }
  // The version is four ASCII digits without a closing zero, hence undefined and not ascii.
  if (!holds(fields, kExifVersion, ExifDir::Exif))
    fields.push_back(exif_undefined(kExifVersion, ExifDir::Exif, Bytes{'0', '2', '3', '2'}));
  fields.push_back(exif_short(274, ExifDir::Tiff, {1}));  // the pixels are already upright
  fields.push_back(exif_ascii(305, ExifDir::Tiff, kExportSoftware));
  fields.push_back(exif_rational(282, ExifDir::Tiff, 300, 1));
  fields.push_back(exif_rational(283, ExifDir::Tiff, 300, 1));
  fields.push_back(exif_short(296, ExifDir::Tiff, {2}));
  fields.push_back(exif_short(40961, ExifDir::Exif, {1}));
  fields.push_back(exif_long(40962, ExifDir::Exif, {width}));
  fields.push_back(exif_long(40963, ExifDir::Exif, {height}));
  return fields;
}

Result<std::filesystem::path> write_export_file(const ExportJob& request, Bytes body) {
  const std::filesystem::path wanted = request.path;
  if (auto made = create_parent_folders(wanted); !made) return std::move(made).take_error();

  std::optional<ExifData> exif;
  // A source without readable EXIF does not fail the export: the null passed below still yields
  // the generated fields.
  if (request.meta != "none" && !request.source.empty()) exif = read_exif(request.source);
  std::vector<ExifField> fields =
      export_exif_fields(exif ? &*exif : nullptr, request.meta, request.width, request.height);
  const Bytes profile = srgb_icc_profile();

  const std::string& format = request.format;
  const std::string& kind = request.kind;
  if (kind == "encoded" && format == "jpeg") {
    auto rewritten = rewrite_jpeg_metadata(body, fields, profile);
    if (!rewritten) return std::move(rewritten).take_error();
    return write_new_file(wanted, *rewritten);
  }
  if (kind == "encoded" && (format == "png" || format == "webp")) {
    if (!looks_like(format, body)) return fail(format == "png" ? "not a PNG" : "not a WebP");
    return write_new_file(wanted, body);
  }
  // A WebP export carries the picture alone, as the canvas encoder writes it: no camera details, no profile.
  if (format == "webp" && kind == "rgba8") {
    auto encoded = encode_webp_export(request.width, request.height, body, request.quality);
    if (!encoded) return std::move(encoded).take_error();
    return write_new_file(wanted, *encoded);
  }
  const bool raw_kind = kind == "rgba8" || kind == "rgb16";
  // WebP from rgb16 and JPEG from raw pixels also end here, as no branch above takes them.
  if (!raw_kind || (format != "png" && format != "tiff"))
    return fail("cannot export " + format + " from " + kind);

  // A picture without pixels cannot be written as PNG or TIFF; refuse it before any file exists.
  if (request.width == 0) return fail("bad width");
  if (request.height == 0) return fail("bad height");
  const unsigned depth = kind == "rgba8" ? 8 : 16;
  std::uint64_t expected = 0;
  // 4000 × 3000 pixels need 48,000,000 bytes as rgba8 and 72,000,000 as rgb16; pixel_bytes must
  // run first because it sets expected.
  if (!pixel_bytes(request.width, request.height, kind == "rgba8" ? 4 : 6, expected) || expected != body.size())
    return fail("pixel size mismatch");
  Bytes pixels = kind == "rgba8" ? rgba_to_rgb(body) : std::move(body);
  // Swapping with an empty buffer frees the RGBA copy before encoding starts; clear() would keep
  // its memory.
  if (kind == "rgba8") Bytes().swap(body);

  if (format == "png") {
    return write_new_file(wanted, [&](const std::filesystem::path& temp) {
      return write_png_export(temp, request.width, request.height, depth, pixels, profile);
    });
  }
  // The callback gives fields away with std::move, so it counts on being run once.
  return write_new_file(wanted, [&](const std::filesystem::path& temp) {
    return write_tiff_export(temp, request.width, request.height, depth, pixels, std::move(fields), profile);
  });
}

}  // namespace qm
