/*
 * Serialises EXIF fields into a little-endian TIFF block, used alone or as the head of a complete
 * TIFF file. encode() turns a field into an Entry of ready bytes, Directory sorts and writes the
 * entries, and write_tiff_structure() fixes the layout before any output. Since directory sizes do
 * not depend on the offsets stored in them, offset entries start as zeros and are filled in once
 * the sizes are known. write_tiff_export() adds the entries that describe the picture, then writes
 * the head followed by the pixels. The exif_* functions build the fields for either use.
 */
#include "meta/tiff_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/os_error.h"

namespace qm {
namespace {

// Offsets, counts and strip lengths are stored in 32 bits, so this is the largest value each can
// hold.
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFFull;

// Low byte first. Bits above the lowest 16 are dropped.
void put_u16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(Bytes& out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}
void put_u64(Bytes& out, std::uint64_t v) {
  put_u32(out, static_cast<std::uint32_t>(v));
  put_u32(out, static_cast<std::uint32_t>(v >> 32));
}
// Overwrites four bytes in place, so at + 4 must lie within out. Used for offsets that were
// reserved as zeros.
void set_u32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One directory entry with its value already in file byte order.
struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  // Up to 4 bytes go into the entry itself; longer data goes to the value area and the entry holds
  // its offset.
  Bytes data;
};

// The value of a field as TIFF stores it (little-endian), with its count.
Result<Entry> encode(const ExifField& field) {
  const ExifValue& v = field.value;
  Entry e;
  e.tag = field.tag;
  e.type = static_cast<std::uint16_t>(v.type);
  // Counted from the values themselves; the field's own value.count is not consulted, so the two
  // cannot disagree in the output.
  std::size_t count = 0;
  switch (v.type) {
    case ExifType::Byte:
    case ExifType::Undefined:
      e.data = v.bytes;
      count = v.bytes.size();
      break;
    case ExifType::Ascii:
      // Every string ends in a zero byte, which gives back the reader's split.
      for (const std::string& s : v.ascii) {
        // For ASCII the count is in bytes, zeros included: "ab" and "c" become 61 62 00 63 00 with
        // count 5.
        e.data.insert(e.data.end(), s.begin(), s.end());
        e.data.push_back(0);
      }
      count = e.data.size();
      break;
    case ExifType::Short:
      for (std::uint32_t x : v.uints) put_u16(e.data, x);
      count = v.uints.size();
      break;
    case ExifType::Long:
      for (std::uint32_t x : v.uints) put_u32(e.data, x);
      count = v.uints.size();
      break;
    case ExifType::Rational:
      for (const URational& r : v.rationals) {
        put_u32(e.data, r.num);
        put_u32(e.data, r.den);
      }
      count = v.rationals.size();
      break;
    case ExifType::SByte:
      // The cast keeps the two's complement pattern, so -1 is written as FF. The wider signed
      // types work the same way.
      for (std::int32_t x : v.ints) e.data.push_back(static_cast<std::uint8_t>(x));
      count = v.ints.size();
      break;
    case ExifType::SShort:
      for (std::int32_t x : v.ints) put_u16(e.data, static_cast<std::uint16_t>(x));
      count = v.ints.size();
      break;
    case ExifType::SLong:
      for (std::int32_t x : v.ints) put_u32(e.data, static_cast<std::uint32_t>(x));
      count = v.ints.size();
      break;
    case ExifType::SRational:
      for (const SRational& r : v.srationals) {
        put_u32(e.data, static_cast<std::uint32_t>(r.num));
        put_u32(e.data, static_cast<std::uint32_t>(r.den));
      }
      count = v.srationals.size();
      break;
    case ExifType::Float:
      for (float x : v.floats) {
        std::uint32_t bits;
        // Copies the bit pattern, not the number: 1.0f is 0x3F800000 and is written 00 00 80 3F.
        std::memcpy(&bits, &x, 4);
        put_u32(e.data, bits);
      }
      count = v.floats.size();
      break;
    case ExifType::Double:
      for (double x : v.doubles) {
        std::uint64_t bits;
        std::memcpy(&bits, &x, 8);
        put_u64(e.data, bits);
      }
      count = v.doubles.size();
      break;
    case ExifType::Unknown:
    default:
      // With no known element size the value cannot be laid out, so the whole write is refused and
      // no field is silently lost.
      return fail("tag " + std::to_string(field.tag) + " has a value of unknown type");
  }
  // Tested while still a size_t, before the narrowing below could wrap it.
  if (count > kMaxOffset) return fail("tag " + std::to_string(field.tag) + " has too many values");
  e.count = static_cast<std::uint32_t>(count);
  return e;
}

// Reserves count 32-bit values as zeros. The entry has its final size from the start, so the
// layout can be computed before set_u32 fills in the real values.
Entry long_entry(std::uint16_t tag, std::size_t count) {
  Entry e{tag, static_cast<std::uint16_t>(ExifType::Long), static_cast<std::uint32_t>(count), {}};
  e.data.assign(4 * count, 0);
  return e;
}

// One image file directory. Call sort_and_check() before write(), and keep size() and write() in
// step: the offsets in the file are computed from size() before write() produces a byte.
struct Directory {
  std::vector<Entry> entries;

  // Entry table plus the value areas that follow it, each kept at an even offset.
  std::uint64_t size() const {
    // 2 bytes of entry count, 12 per entry, 4 for the link to the next directory. One entry with 5
    // bytes of data gives 2 + 12 + 4 + 6 = 24.
    std::uint64_t n = 2 + 12 * std::uint64_t{entries.size()} + 4;
    for (const Entry& e : entries)
      if (e.data.size() > 4) n += e.data.size() + (e.data.size() & 1);
    return n;
  }
  // The pointer goes into the vector, so it is good only until entries are added or sorted again.
  // Null when the tag is absent.
  Entry* find(std::uint16_t tag) {
    for (Entry& e : entries)
      if (e.tag == tag) return &e;
    return nullptr;
  }
  Status sort_and_check(const char* name) {
    // TIFF wants entries in ascending tag order. Sorting also puts equal tags side by side, so
    // comparing neighbours finds every duplicate.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    for (std::size_t i = 1; i < entries.size(); ++i)
      if (entries[i].tag == entries[i - 1].tag)
        return fail("tag " + std::to_string(entries[i].tag) + " appears twice in the " + name + " directory");
    // The entry count is a 16-bit field.
    if (entries.size() > 0xFFFF) return fail(std::string("too many entries in the ") + name + " directory");
    return ok_status();
  }
  // Appends the directory written at `at` (the current end of `out`).
  void write(Bytes& out) const {
    const std::uint64_t at = out.size();
    // File offset of the first long value, just past the table. This relies on out holding the
    // file from its first byte.
    std::uint64_t values = at + 2 + 12 * std::uint64_t{entries.size()} + 4;
    put_u16(out, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
      put_u16(out, e.tag);
      put_u16(out, e.type);
      put_u32(out, e.count);
      if (e.data.size() <= 4) {
        Bytes inline_value = e.data;
        // Short values are padded on the right: a single SHORT of 1 is stored as 01 00 00 00.
        inline_value.resize(4, 0);
        out.insert(out.end(), inline_value.begin(), inline_value.end());
      } else {
        put_u32(out, static_cast<std::uint32_t>(values));
        // Must advance exactly as the second loop appends, padding byte included, or later offsets
        // would point at the wrong data.
        values += e.data.size() + (e.data.size() & 1);
      }
    }
    put_u32(out, 0);  // no further image directory
    // Same order and same 4-byte limit as the table loop, so each value lands at the offset given
    // for it.
    for (const Entry& e : entries) {
      if (e.data.size() <= 4) continue;
      out.insert(out.end(), e.data.begin(), e.data.end());
      if (e.data.size() & 1) out.push_back(0);
    }
  }
};

}  // namespace

Result<Bytes> write_tiff_structure(const std::vector<ExifField>& fields,
                                   const std::optional<std::vector<std::uint64_t>>& strip_lengths) {
  // The entries are collected per directory first; nothing is written until all fields have
  // encoded.
  Directory ifd0, exif, gps;
  for (const ExifField& field : fields) {
    auto entry = encode(field);
    if (!entry) return std::move(entry).take_error();
    switch (field.dir) {
      case ExifDir::Tiff: ifd0.entries.push_back(std::move(*entry)); break;
      case ExifDir::Exif: exif.entries.push_back(std::move(*entry)); break;
      case ExifDir::Gps: gps.entries.push_back(std::move(*entry)); break;
      case ExifDir::Interop:
        return fail("tag " + std::to_string(field.tag) + " of the interoperability directory cannot be written");
    }
  }
  // An empty directory is not written and so gets no pointer. The pointers are added before
  // sorting so that they end up in tag order.
  if (!exif.entries.empty()) ifd0.entries.push_back(long_entry(exif_tag::kExifPointer, 1));
  if (!gps.entries.empty()) ifd0.entries.push_back(long_entry(exif_tag::kGpsPointer, 1));
  if (strip_lengths) {
    // Offsets and lengths of the strips, one of each per strip, filled in below.
    ifd0.entries.push_back(long_entry(273, strip_lengths->size()));
    ifd0.entries.push_back(long_entry(279, strip_lengths->size()));
  }
  for (auto [dir, name] : {std::pair{&ifd0, "image"}, {&exif, "EXIF"}, {&gps, "GPS"}}) {
    // No entries are added after this point, which keeps the pointers returned by find() usable.
    QM_TRY(dir->sort_and_check(name));
  }

  // Layout: header, directory 0, EXIF, GPS, then the strips.
  const std::uint64_t exif_at = 8 + ifd0.size();
  // An absent directory takes no room. With one short entry and an EXIF pointer, directory 0 takes
  // 2 + 24 + 4 = 30 bytes and EXIF starts at 38; a single inline EXIF entry adds 18, for a head of
  // 56.
  const std::uint64_t gps_at = exif_at + (exif.entries.empty() ? 0 : exif.size());
  const std::uint64_t head_size = gps_at + (gps.entries.empty() ? 0 : gps.size());
  std::uint64_t end = head_size;
  if (strip_lengths) {
    // Both entries were added above under the same condition, so neither lookup gives null.
    Entry* offsets = ifd0.find(273);
    Entry* counts = ifd0.find(279);
    for (std::size_t i = 0; i < strip_lengths->size(); ++i) {
      const std::uint64_t length = (*strip_lengths)[i];
      // Checked on each round, before the casts below; it also keeps the sum in end from
      // overflowing.
      if (length > kMaxOffset || end > kMaxOffset) return fail("the TIFF file would be larger than 4 GiB");
      // end is where the previous strip stopped, so it is the start of this one. Strips lie back
      // to back without padding.
      set_u32(offsets->data, 4 * i, static_cast<std::uint32_t>(end));
      set_u32(counts->data, 4 * i, static_cast<std::uint32_t>(length));
      end += length;
    }
  }
  // end is one past the last byte, so it may equal 2^32 while the last byte still has a 32-bit
  // offset. Bounding head_size also covers exif_at and gps_at, which never exceed it.
  if (end > kMaxOffset + 1 || head_size > kMaxOffset) return fail("the TIFF file would be larger than 4 GiB");
  if (Entry* pointer = ifd0.find(exif_tag::kExifPointer)) set_u32(pointer->data, 0, static_cast<std::uint32_t>(exif_at));
  if (Entry* pointer = ifd0.find(exif_tag::kGpsPointer)) set_u32(pointer->data, 0, static_cast<std::uint32_t>(gps_at));

  Bytes out;
  out.reserve(static_cast<std::size_t>(head_size));
  out.insert(out.end(), {'I', 'I', 42, 0});
  // Directory 0 follows directly after the 8-byte header.
  put_u32(out, 8);
  // The writing order has to match the order used for exif_at and gps_at.
  ifd0.write(out);
  if (!exif.entries.empty()) exif.write(out);
  if (!gps.entries.empty()) gps.write(out);
  return out;
}

std::uint32_t tiff_rows_per_strip(std::uint32_t width, std::uint32_t height, unsigned depth) {
  const std::uint64_t row = std::uint64_t{width} * 3 * (depth / 8);
  // Whole rows that fit in 65,536 bytes. At depth 8 a width of 4000 gives 12,000-byte rows and 5
  // rows per strip; a width of 30,000 gives 90,000-byte rows, where 0 is raised to 1 below. The
  // inner max avoids dividing by zero.
  const std::uint64_t r = row <= 65536 ? 65536 / std::max<std::uint64_t>(row, 1) : 0;
  // Never more rows than the picture has.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(r, 1), height));
}

Status write_tiff_export(const std::filesystem::path& target, std::uint32_t width, std::uint32_t height,
                         unsigned depth, ByteSpan pixels, std::vector<ExifField> fields, ByteSpan profile) {
  if (width == 0) return fail("bad width");
  if (height == 0) return fail("bad height");
  if (depth != 8 && depth != 16) return fail("bad bit depth");
  const std::uint64_t row = std::uint64_t{width} * 3 * (depth / 8);
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(row, std::uint64_t{height}, &total) || total != pixels.size())
    return fail("pixel size mismatch");

  const std::uint32_t rows = tiff_rows_per_strip(width, height, depth);
  // These join the caller's fields, so a caller that already passes one of these tags for the
  // image directory gets the "appears twice" error.
  fields.push_back(exif_long(256, ExifDir::Tiff, {width}));
  fields.push_back(exif_long(257, ExifDir::Tiff, {height}));
  fields.push_back(exif_short(258, ExifDir::Tiff, {depth, depth, depth}));
  fields.push_back(exif_short(259, ExifDir::Tiff, {1}));
  fields.push_back(exif_short(262, ExifDir::Tiff, {2}));
  fields.push_back(exif_short(277, ExifDir::Tiff, {3}));
  fields.push_back(exif_long(278, ExifDir::Tiff, {rows}));
  fields.push_back(exif_short(284, ExifDir::Tiff, {1}));
  fields.push_back(exif_undefined(34675, ExifDir::Tiff, profile));

  std::vector<std::uint64_t> strips;
  const std::uint64_t strip_bytes = row * rows;
  // The last strip takes what is left: 4000 by 12 at depth 8 gives 60,000, 60,000 and 24,000
  // bytes. The loop ends because the checks above make strip_bytes at least 3.
  for (std::uint64_t at = 0; at < total; at += strip_bytes) strips.push_back(std::min(strip_bytes, total - at));
  // Built before the file is opened, so refused fields leave an existing target untouched.
  auto head = write_tiff_structure(fields, strips);
  if (!head) return std::move(head).take_error();

  // Closes the file on the early returns below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(target.c_str(), "wb"), &std::fclose);
  if (!file) return fail(last_os_error());
  // The strips follow the head in pixel order, so the pixel buffer is written as it is.
  if (std::fwrite(head->data(), 1, head->size(), file.get()) != head->size() ||
      (!pixels.empty() && std::fwrite(pixels.data(), 1, pixels.size(), file.get()) != pixels.size()))
    return fail(last_os_error());
  // release() hands the file over so that it is closed once, here, where the result can be
  // checked: buffered data may first fail to reach the disk at this point.
  if (std::fclose(file.release()) != 0) return fail(last_os_error());
  return ok_status();
}

ExifField exif_short(std::uint16_t tag, ExifDir dir, std::vector<std::uint32_t> values) {
  ExifField f{tag, dir, 0, {}};
  f.value.type = ExifType::Short;
  // Read before the move on the next line empties the vector.
  f.value.count = static_cast<std::uint32_t>(values.size());
  f.value.uints = std::move(values);
  return f;
}

ExifField exif_long(std::uint16_t tag, ExifDir dir, std::vector<std::uint32_t> values) {
  // SHORT and LONG values share the uints vector, so only the type has to change; encode() picks
  // the width from it.
  ExifField f = exif_short(tag, dir, std::move(values));
  f.value.type = ExifType::Long;
  return f;
}

ExifField exif_rational(std::uint16_t tag, ExifDir dir, std::uint32_t num, std::uint32_t den) {
  ExifField f{tag, dir, 0, {}};
  f.value.type = ExifType::Rational;
  // Numerator and denominator are kept as given, without reducing the fraction.
  f.value.rationals = {URational{num, den}};
  f.value.count = 1;
  return f;
}

ExifField exif_ascii(std::uint16_t tag, ExifDir dir, std::string text) {
  ExifField f{tag, dir, 0, {}};
  f.value.type = ExifType::Ascii;
  // The extra 1 is the zero byte that encode() appends: "abc" counts 4. It has to be taken before
  // text is moved.
  f.value.count = static_cast<std::uint32_t>(text.size() + 1);
  f.value.ascii = {std::move(text)};
  return f;
}

ExifField exif_undefined(std::uint16_t tag, ExifDir dir, ByteSpan bytes) {
  ExifField f{tag, dir, 0, {}};
  f.value.type = ExifType::Undefined;
  // Copies the bytes, so the caller's buffer need not outlive the field.
  f.value.bytes.assign(bytes.begin(), bytes.end());
  f.value.count = static_cast<std::uint32_t>(bytes.size());
  return f;
}

}  // namespace qm
