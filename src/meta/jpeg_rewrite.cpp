/*
 * Walks the APPn and comment segments that follow SOI, noting positions rather than copying, and
 * sorts them into the first JFIF segment, dropped EXIF and ICC segments, and kept ones. The output
 * is then assembled from those positions, a block from write_tiff_structure and the profile cut
 * into chunks. Damaged segments, a refused block and an oversized profile are found before
 * assembly starts, so a failure hands back no partial file.
 */
#include "meta/jpeg_rewrite.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "meta/tiff_writer.h"

namespace qm {
namespace {

// 65535 minus 2 length bytes and the 6 bytes of "Exif\0\0".
constexpr std::size_t kMaxExifBlock = 65527;   // keeps the segment length within 16 bits
constexpr std::size_t kMaxIccChunk = 65519;    // 65535 - length field - identifier - sequence bytes

// A segment of the input: where its 0xFF is and its whole length (L + 2).
struct Segment {
  std::size_t at = 0;
  std::size_t size = 0;
};

// The payload starts 4 bytes after the 0xFF, past marker and length. Testing payload >= n first
// keeps memcmp inside the segment, so a short one simply does not match.
bool payload_starts_with(ByteSpan jpeg, std::size_t at, std::size_t payload, const char* id, std::size_t n) {
  return payload >= n && std::memcmp(jpeg.data() + at + 4, id, n) == 0;
}

void put_marker_and_length(Bytes& out, std::uint8_t code, std::size_t length) {
  out.insert(out.end(), {0xFF, code, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
}

}  // namespace

Result<Bytes> rewrite_jpeg_metadata(ByteSpan jpeg, const std::vector<ExifField>& fields, ByteSpan profile) {
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return fail("not a JPEG");

  std::optional<Segment> jfif;
  std::vector<Segment> kept;
  std::size_t p = 2;
  while (p + 1 < jpeg.size() && jpeg[p] == 0xFF) {
    const std::uint8_t code = jpeg[p + 1];
    // The first other marker, such as a quantisation table, ends the walk with p still on it; the
    // final insert copies from there.
    if (!((code >= 0xE0 && code <= 0xEF) || code == 0xFE)) break;
    if (p + 3 >= jpeg.size()) return fail("truncated JPEG");
    const std::size_t length = (std::size_t{jpeg[p + 2]} << 8) | jpeg[p + 3];
    // A length below 2 would not even cover itself; walking on would misread the file.
    if (length < 2) return fail("truncated JPEG");
    const std::size_t end = p + 2 + length;
    if (end > jpeg.size()) return fail("truncated JPEG");
    const std::size_t payload = length - 2;
    const Segment segment{p, length + 2};
    if (code == 0xE0 && !jfif && payload_starts_with(jpeg, p, payload, "JFIF\0", 5)) {
      jfif = segment;
    } else if (code == 0xE1 && payload_starts_with(jpeg, p, payload, "Exif\0", 5)) {
      // replaced by the export's own EXIF
    } else if (code == 0xE2 && payload_starts_with(jpeg, p, payload, "ICC_PROFILE\0", 12)) {
      // replaced by the export's profile
    } else {
      kept.push_back(segment);
    }
    p = end;
  }

  auto block = write_tiff_structure(fields, std::nullopt);
  if (!block) return std::move(block).take_error();
  // Rounds up: 65,529 bytes need 2 chunks, an empty profile none.
  const std::size_t chunks = (profile.size() + kMaxIccChunk - 1) / kMaxIccChunk;
  // Chunk number and chunk total are stored in one byte each.
  if (chunks > 255) return fail("the colour profile is too large for a JPEG");

  Bytes out;
  out.reserve(jpeg.size() + 8192);
  out.insert(out.end(), {0xFF, 0xD8});
  if (jfif) out.insert(out.end(), jpeg.begin() + jfif->at, jpeg.begin() + jfif->at + jfif->size);
  if (block->size() <= kMaxExifBlock) {
    put_marker_and_length(out, 0xE1, block->size() + 8);
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), block->begin(), block->end());
  }
  for (std::size_t k = 0; k < chunks; ++k) {
    const std::size_t from = k * kMaxIccChunk;
    const std::size_t n = std::min(kMaxIccChunk, profile.size() - from);
    // 16 = 2 length bytes + 12 identifier bytes + number and total.
    put_marker_and_length(out, 0xE2, n + 16);
    static const char kIcc[] = "ICC_PROFILE";
    out.insert(out.end(), kIcc, kIcc + 12);  // with its zero byte
    out.push_back(static_cast<std::uint8_t>(k + 1));
    out.push_back(static_cast<std::uint8_t>(chunks));
    out.insert(out.end(), profile.begin() + from, profile.begin() + from + n);
  }
  for (const Segment& s : kept) out.insert(out.end(), jpeg.begin() + s.at, jpeg.begin() + s.at + s.size);
  out.insert(out.end(), jpeg.begin() + p, jpeg.end());
  return out;
}

}  // namespace qm
