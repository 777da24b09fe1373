// Where each container keeps its EXIF block: the first bytes decide.
#include <algorithm>
#include <cstring>

#include "meta/exif.h"
#include "meta/exif_source.h"

namespace qm {

namespace {

// Blocks are parsed from memory; no EXIF block is near this size.
constexpr std::uint64_t kBlockLimit = 64ull << 20;

// Used for PNG lengths and ISO box sizes, which are big-endian. The casts come before the shifts
// because a byte of 0x80 or more shifted by 24 would not fit an int.
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
// RIFF chunk sizes are little-endian.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// The length comes from the file, so it is limited before memory is allocated. Copying the block
// makes its first byte offset zero, which the TIFF offsets inside it rely on.
std::optional<ExifData> read_block(ExifSource& src, std::uint64_t pos, std::uint64_t len) {
  if (len > kBlockLimit) return std::nullopt;
  Bytes block(len);
  if (!src.read(pos, len, block.data())) return std::nullopt;
  return parse_exif_tiff(block);
}

// JPEG: the first APP1 segment whose data begins with "Exif" and two zero bytes.
std::optional<ExifData> from_jpeg(ExifSource& src) {
  // The walk starts behind the two-byte start-of-image marker.
  std::uint64_t pos = 2;
  for (;;) {
    std::uint8_t b;
    if (!src.read(pos, 1, &b) || b != 0xFF) return std::nullopt;
    std::uint8_t marker = 0xFF;
    // A marker may be preceded by extra 0xFF fill bytes; they are skipped until the marker code
    // itself is read.
    while (marker == 0xFF) {
      if (!src.read(++pos, 1, &marker)) return std::nullopt;
    }
    ++pos;
    // Restart, TEM and start-of-image markers carry no length field, so reading one would misplace
    // the walk.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0xD8) continue;
    // After end-of-image or start-of-scan there are no more header segments to walk; compressed
    // data follows a scan header.
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    std::uint8_t lenb[2];
    if (!src.read(pos, 2, lenb)) return std::nullopt;
    const std::uint64_t len = std::uint64_t(lenb[0]) << 8 | lenb[1];
    // The length counts its own two bytes, so a smaller one is malformed and could leave the walk
    // inside the length field.
    if (len < 2) return std::nullopt;
    if (marker == 0xE1 && len >= 8) {
      std::uint8_t sig[6];
      if (!src.read(pos + 2, 6, sig)) return std::nullopt;
      // Eight bytes are the length field plus the signature. An APP1 segment with another
      // signature, such as XMP, is skipped like other segments.
      if (std::memcmp(sig, "Exif\0\0", 6) == 0) return read_block(src, pos + 8, len - 8);
    }
    pos += len;
  }
}

// PNG: the eXIf chunk.
std::optional<ExifData> from_png(ExifSource& src) {
  std::uint64_t pos = 8;
  for (;;) {
    std::uint8_t head[8];
    if (!src.read(pos, 8, head)) return std::nullopt;
    const std::uint64_t len = be32(head);
    if (std::memcmp(head + 4, "eXIf", 4) == 0) return read_block(src, pos + 8, len);
    if (std::memcmp(head + 4, "IEND", 4) == 0) return std::nullopt;
    // Length, type and checksum take 12 bytes around the data: a 13-byte IHDR at 8 puts the next
    // chunk at 33.
    pos += 12 + len;
  }
}

// WebP: the EXIF chunk of the RIFF container.
std::optional<ExifData> from_webp(ExifSource& src) {
  // "RIFF", the file size and "WEBP" fill the first 12 bytes.
  std::uint64_t pos = 12;
  for (;;) {
    std::uint8_t head[8];
    if (!src.read(pos, 8, head)) return std::nullopt;
    const std::uint64_t len = le32(head + 4);
    if (std::memcmp(head, "EXIF", 4) == 0) {
      // Some writers keep the JPEG segment's "Exif\0\0" in front of the block.
      std::uint8_t sig[6];
      if (len >= 6 && src.read(pos + 8, 6, sig) && std::memcmp(sig, "Exif\0\0", 6) == 0)
        return read_block(src, pos + 14, len - 6);
      return read_block(src, pos + 8, len);
    }
    // Chunks are padded to even length: 5 bytes of data advance the walk by 8 + 5 + 1 = 14.
    pos += 8 + len + (len & 1);
  }
}

// ISO base media boxes: answers (content start, content end, type) of the
// box at pos, or nothing when it does not fit inside [pos, end).
struct Box {
  std::uint64_t start = 0, end = 0;
  std::uint8_t type[4] = {};
};
std::optional<Box> read_box(ExifSource& src, std::uint64_t pos, std::uint64_t end) {
  std::uint8_t head[16];
  if (pos + 8 > end || !src.read(pos, 8, head)) return std::nullopt;
  std::uint64_t size = be32(head);
  Box box;
  std::memcpy(box.type, head + 4, 4);
  std::uint64_t header = 8;
  // Size 1 means that a 64-bit size follows the type; size 0 means that the box runs to the end of
  // its parent.
  if (size == 1) {
    if (pos + 16 > end || !src.read(pos + 8, 8, head + 8)) return std::nullopt;
    size = std::uint64_t(be32(head + 8)) << 32 | be32(head + 12);
    header = 16;
  } else if (size == 0) {
    size = end - pos;
  }
  // Refusing sizes below the header makes each accepted box move the callers' loops forward.
  // Comparing with the room left avoids an overflow in pos + size.
  if (size < header || size > end - pos) return std::nullopt;
  box.start = pos + header;
  box.end = pos + size;
  return box;
}

// Reads an n-byte big-endian number and moves pos past it. Width zero stands for an absent field
// and gives 0 without moving; widths above 8 fail.
std::optional<std::uint64_t> read_be(ExifSource& src, std::uint64_t& pos, unsigned n) {
  if (n == 0) return 0;
  std::uint8_t b[8];
  if (n > 8 || !src.read(pos, n, b)) return std::nullopt;
  pos += n;
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = v << 8 | b[i];
  return v;
}

// HEIF: the item of type "Exif" named in the meta box's item information,
// located through its item location entry.
std::optional<ExifData> from_heif(ExifSource& src) {
  const std::uint64_t size = src.size();
  std::uint64_t pos = 0;
  std::optional<Box> meta;
  while (auto box = read_box(src, pos, size)) {
    if (std::memcmp(box->type, "meta", 4) == 0) {
      meta = box;
      break;
    }
    pos = box->end;
  }
  if (!meta) return std::nullopt;
  std::optional<std::uint32_t> exif_item;
  std::optional<Box> iloc;
  // The meta box opens with four bytes of version and flags before its child boxes.
  std::uint64_t p = meta->start + 4;
  while (std::optional<Box> box = read_box(src, p, meta->end)) {
    p = box->end;
    // The location box is just remembered, since it may come before the item information that
    // names the item.
    if (std::memcmp(box->type, "iloc", 4) == 0) iloc = box;
    if (std::memcmp(box->type, "iinf", 4) != 0) continue;
    std::uint8_t vf[4];
    if (!src.read(box->start, 4, vf)) return std::nullopt;
    std::uint64_t q = box->start + 4;
    auto count = read_be(src, q, vf[0] == 0 ? 2 : 4);
    if (!count) return std::nullopt;
    // The count is not trusted to end the loop: each turn needs a box that still fits in the
    // parent, or the parse fails.
    for (std::uint64_t i = 0; i < *count; ++i) {
      auto infe = read_box(src, q, box->end);
      if (!infe) return std::nullopt;
      std::uint8_t ivf[4];
      if (!src.read(infe->start, 4, ivf)) return std::nullopt;
      // Entries below version 2 have no four-character item type and are passed over. Version 2
      // stores a 16-bit id, later ones 32 bits.
      if (ivf[0] >= 2) {
        std::uint64_t r = infe->start + 4;
        auto id = read_be(src, r, ivf[0] == 2 ? 2 : 4);
        if (!id) return std::nullopt;
        r += 2;  // protection index
        std::uint8_t t[4];
        if (src.read(r, 4, t) && std::memcmp(t, "Exif", 4) == 0) exif_item = std::uint32_t(*id);
      }
      q = infe->end;
    }
  }
  if (!exif_item || !iloc) return std::nullopt;
  std::uint8_t vf[4], sizes[2];
  std::uint64_t q = iloc->start;
  if (!src.read(q, 4, vf) || !src.read(q + 4, 2, sizes)) return std::nullopt;
  q += 6;
  const unsigned version = vf[0];
  // Field widths are packed in half bytes: 0x44 0x40 means 4-byte offsets, lengths and base
  // offsets, and no extent index.
  const unsigned off_size = sizes[0] >> 4, len_size = sizes[0] & 15, base_size = sizes[1] >> 4;
  const unsigned idx_size = (version == 1 || version == 2) ? (sizes[1] & 15) : 0;
  auto items = read_be(src, q, version < 2 ? 2 : 4);
  if (!items) return std::nullopt;
  for (std::uint64_t i = 0; i < *items; ++i) {
    auto id = read_be(src, q, version < 2 ? 2 : 4);
    if (!id) return std::nullopt;
    if (version == 1 || version == 2) q += 2;  // construction method
    q += 2;                                    // data reference index
    auto base = read_be(src, q, base_size);
    auto extents = read_be(src, q, 2);
    if (!base || !extents) return std::nullopt;
    for (std::uint64_t k = 0; k < *extents; ++k) {
      // Extents of other items are read as well, because the entries vary in length and the next
      // one starts where this one ends.
      if (!read_be(src, q, idx_size)) return std::nullopt;
      auto off = read_be(src, q, off_size);
      auto len = read_be(src, q, len_size);
      if (!off || !len) return std::nullopt;
      if (*id != *exif_item || k != 0) continue;
      // The item starts with the offset of the TIFF header within it.
      std::uint64_t start = *base + *off;
      std::uint8_t skip[4];
      if (*len < 4 || !src.read(start, 4, skip)) return std::nullopt;
      const std::uint64_t inner = be32(skip);
      // The test above ensures that the length is at least 4, so the subtraction cannot wrap. For
      // a length of 1000 and an inner offset of 6, the block starts at start + 10 and has 990
      // bytes.
      if (inner > *len - 4) return std::nullopt;
      return read_block(src, start + 4 + inner, *len - 4 - inner);
    }
  }
  return std::nullopt;
}

// Compatible brands start at byte 16, after size, type, major brand and minor version; a 24-byte
// box lists two. The size is capped at the bytes really read.
bool is_heif(const std::uint8_t* head, std::size_t n) {
  if (n < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
  const std::uint64_t size = std::min<std::uint64_t>(be32(head), n);
  for (std::uint64_t p = 16; p + 4 <= size; p += 4) {
    if (std::memcmp(head + p, "mif1", 4) == 0 || std::memcmp(head + p, "msf1", 4) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<ExifData> exif_from_container(ExifSource& src) {
  std::uint8_t head[4096];
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(src.size(), sizeof head));
  if (!src.read(0, n, head)) return std::nullopt;
  // The length test comes first because head is uninitialised beyond n in a short file.
  auto starts = [&](const char* sig, std::size_t len) {
    return n >= len && std::memcmp(head, sig, len) == 0;
  };
  // A TIFF file is itself the block, so it is parsed in place from the source, without the copy
  // and size limit of read_block.
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return parse_exif_source(src);
  if (starts("\xFF\xD8", 2)) return from_jpeg(src);
  if (starts("\x89PNG\r\n\x1A\n", 8)) return from_png(src);
  if (n >= 12 && starts("RIFF", 4) && std::memcmp(head + 8, "WEBP", 4) == 0) return from_webp(src);
  if (is_heif(head, n)) return from_heif(src);
  return std::nullopt;
}


}  // namespace qm
