/*
 * Decodes a TIFF-structured EXIF block into typed fields and turns single fields into display
 * text. The parser reads through a byte source: the header fixes the byte order, then the chain of
 * image directories is followed, and EXIF, GPS and interoperability directories are entered at the
 * entries that point to them. A fault at any depth travels up as an empty optional, and the fields
 * gathered so far are dropped with the parser. Files are tried by their container first; RAW paths
 * then fall back to an embedded JPEG, whose bytes go through the same container detection.
 */
#include "meta/exif.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "meta/exif_source.h"
#include "raw/preview.h"

namespace qm {

namespace {

// A block may name the same bytes from many entries; decoded values are
// capped in total so that a hostile block cannot multiply its own size.
constexpr std::uint64_t kValueBudget = 64ull << 20;
// Image directories along the chain (primary, thumbnail, ...).
constexpr std::uint16_t kMaxImages = 64;
// The first attempt at finding a preview reads at most this much; the whole file is read when that
// part gives no EXIF.
constexpr std::size_t kRawFirstRead = 4u << 20;
// No camera writes RAW files near this size; a larger one is not read whole.
constexpr std::uint64_t kRawWholeLimit = 2ull << 30;

// Bytes per element. Zero marks a code that decode_value keeps as Unknown instead of failing the
// block.
std::uint64_t type_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// One instance parses one block: the budget and the output are not reset, and run() moves the
// output away. The source is held by reference and must outlive the parser.
class TiffParser {
 public:
  explicit TiffParser(ExifSource& src) : src_(src) {}

  std::optional<ExifData> run() {
    std::uint8_t head[8];
    if (!src_.read(0, 8, head)) return std::nullopt;
    if (head[0] == 'I' && head[1] == 'I') le_ = true;
    else if (head[0] == 'M' && head[1] == 'M') le_ = false;
    else return std::nullopt;
    // The TIFF magic number, read in the byte order just found: after "II" the bytes 2A 00 give
    // 42, while 00 2A would give 10752 and be refused.
    if (u16(head + 2) != 42) return std::nullopt;
    out_.little_endian = le_;
    // An offset of zero here skips the loop, so the result is a block with no fields, not a
    // failure.
    std::uint64_t offset = u32(head + 4);
    std::set<std::uint64_t> visited;
    std::uint16_t index = 0;
    while (offset != 0) {
      // A chain that returns to an earlier directory would loop forever, so a repeated offset
      // fails the whole block. Indexes 0 to 63 pass; a 65th directory is a fault too.
      if (index >= kMaxImages || !visited.insert(offset).second) return std::nullopt;
      std::optional<std::uint64_t> next = parse_ifd(offset, ExifDir::Tiff, index, true);
      if (!next) return std::nullopt;
      offset = *next;
      ++index;
    }
    return std::move(out_);
  }

 private:
  std::uint16_t u16(const std::uint8_t* p) const {
    return le_ ? std::uint16_t(p[0] | (p[1] << 8)) : std::uint16_t((p[0] << 8) | p[1]);
  }
  std::uint32_t u32(const std::uint8_t* p) const {
    return le_ ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                     std::uint32_t(p[3]) << 24
               : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                     std::uint32_t(p[3]);
  }
  // Each half is already in the right byte order, so just their places differ: in a little-endian
  // block the word at p is the low half, despite its name here.
  std::uint64_t u64(const std::uint8_t* p) const {
    std::uint64_t hi = u32(p), lo = u32(p + 4);
    return le_ ? (lo << 32 | hi) : (hi << 32 | lo);
  }

  // Parses one directory at offset; answers the next directory's offset
  // (only read for the image chain) or nothing on a fault.
  std::optional<std::uint64_t> parse_ifd(std::uint64_t offset, ExifDir dir, std::uint16_t index,
                                         bool chain) {
    std::uint8_t cnt[2];
    if (!src_.read(offset, 2, cnt)) return std::nullopt;
    const std::uint64_t n = u16(cnt);
    // The count has 16 bits, so this buffer stays below 800 KB. The four extra bytes hold the next
    // directory's offset; asking for them in a sub-directory that ends with the block would make a
    // good read fail.
    std::vector<std::uint8_t> entries(n * 12 + (chain ? 4 : 0));
    if (!src_.read(offset + 2, entries.size(), entries.data())) return std::nullopt;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t* e = entries.data() + i * 12;
      ExifField field;
      field.tag = u16(e);
      field.dir = dir;
      field.image_index = index;
      // Pointer entries are decoded like the others, because their target is taken from the
      // decoded value below.
      if (!decode_value(e, field.value)) return std::nullopt;
      const std::optional<ExifDir> child = child_dir(dir, field.tag);
      if (child) {
        const std::optional<std::uint32_t> ptr = exif_first_uint(field);
        if (!ptr) return std::nullopt;
        // Recursion ends by itself, since child_dir leads just from Tiff to Exif to Interop, or
        // from Tiff to Gps. The child's fields keep the parent's image index and land before the
        // parent's later entries.
        if (!parse_ifd(*ptr, *child, index, false)) return std::nullopt;
        continue;
      }
      out_.fields.push_back(std::move(field));
    }
    // Zero means success without a successor; the recursive caller checks for failure and ignores
    // the number.
    if (!chain) return 0;
    return u32(entries.data() + n * 12);
  }

  // A pointer tag counts only in its proper parent directory; the same number elsewhere becomes an
  // ordinary field.
  static std::optional<ExifDir> child_dir(ExifDir dir, std::uint16_t tag) {
    if (dir == ExifDir::Tiff && tag == exif_tag::kExifPointer) return ExifDir::Exif;
    if (dir == ExifDir::Tiff && tag == exif_tag::kGpsPointer) return ExifDir::Gps;
    if (dir == ExifDir::Exif && tag == exif_tag::kInteropPointer) return ExifDir::Interop;
    return std::nullopt;
  }

  // An entry is 12 bytes: tag (2), type (2), count (4), then the value or its offset (4).
  // Returning false fails the whole block.
  bool decode_value(const std::uint8_t* e, ExifValue& v) {
    const std::uint16_t type = u16(e + 2);
    const std::uint32_t count = u32(e + 4);
    v.count = count;
    const std::uint64_t unit = type_size(type);
    if (unit == 0) {
      v.type = ExifType::Unknown;
      v.unknown_type = type;
      v.offset = u32(e + 8);
      return true;
    }
    v.type = static_cast<ExifType>(type);
    // A 32-bit count times at most 8 cannot overflow 64 bits.
    const std::uint64_t total = unit * count;
    // Tested before the allocation, so a huge count costs no memory. With 60 MiB used, a 5 MiB
    // value fails because 4 MiB are left.
    if (total > kValueBudget - std::min(used_, kValueBudget)) return false;
    used_ += total;
    std::vector<std::uint8_t> data(total);
    // Up to four bytes sit in the entry itself, larger values at the offset it holds: two SHORTs
    // are inline, one RATIONAL is not. The inner test avoids a memcpy into an empty vector, whose
    // data() may be null.
    if (total <= 4) {
      if (total) std::memcpy(data.data(), e + 8, total);
    } else if (!src_.read(u32(e + 8), total, data.data())) {
      return false;
    }
    const std::uint8_t* p = data.data();
    switch (v.type) {
      case ExifType::Byte:
      case ExifType::Undefined:
        v.bytes = std::move(data);
        break;
      case ExifType::Ascii: {
        std::string cur;
        for (std::uint8_t b : data) {
          if (b == 0) {
            v.ascii.push_back(std::move(cur));
            // A moved-from string has no specified content, so it is emptied before the next
            // piece.
            cur.clear();
          } else {
            cur.push_back(static_cast<char>(b));
          }
        }
        // The tail after the last zero byte is pushed too, which keeps unterminated text.
        // "ab\0cd\0" gives ab, cd and an empty tail that is dropped; a count of zero leaves an
        // empty list.
        v.ascii.push_back(std::move(cur));
        if (v.ascii.back().empty()) v.ascii.pop_back();
        break;
      }
      case ExifType::Short:
        for (std::uint32_t i = 0; i < count; ++i) v.uints.push_back(u16(p + 2 * i));
        break;
      case ExifType::Long:
        for (std::uint32_t i = 0; i < count; ++i) v.uints.push_back(u32(p + 4 * i));
        break;
      case ExifType::SByte:
        for (std::uint32_t i = 0; i < count; ++i) v.ints.push_back(static_cast<std::int8_t>(p[i]));
        break;
      case ExifType::SShort:
        // The byte order is resolved unsigned first, then the cast restores the sign: 0xFFFF
        // becomes -1.
        for (std::uint32_t i = 0; i < count; ++i)
          v.ints.push_back(static_cast<std::int16_t>(u16(p + 2 * i)));
        break;
      case ExifType::SLong:
        for (std::uint32_t i = 0; i < count; ++i)
          v.ints.push_back(static_cast<std::int32_t>(u32(p + 4 * i)));
        break;
      case ExifType::Rational:
        for (std::uint32_t i = 0; i < count; ++i)
          v.rationals.push_back({u32(p + 8 * i), u32(p + 8 * i + 4)});
        break;
      case ExifType::SRational:
        for (std::uint32_t i = 0; i < count; ++i)
          v.srationals.push_back({static_cast<std::int32_t>(u32(p + 8 * i)),
                                  static_cast<std::int32_t>(u32(p + 8 * i + 4))});
        break;
      case ExifType::Float:
        for (std::uint32_t i = 0; i < count; ++i) {
          // The bits are assembled in the block's byte order and then copied; reading a float
          // straight from p would ignore that order and the alignment.
          const std::uint32_t bits = u32(p + 4 * i);
          float f;
          std::memcpy(&f, &bits, 4);
          v.floats.push_back(f);
        }
        break;
      case ExifType::Double:
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::uint64_t bits = u64(p + 8 * i);
          double d;
          std::memcpy(&d, &bits, 8);
          v.doubles.push_back(d);
        }
        break;
      // Unknown types have already returned above; the case completes the switch.
      case ExifType::Unknown:
        break;
    }
    return true;
  }

  ExifSource& src_;
  // Set by run() from the first two bytes, before any multi-byte number is read.
  bool le_ = true;
  // Bytes charged so far over all directories of the block, inline values included.
  std::uint64_t used_ = 0;
  ExifData out_;
};

// Bytes outside printable ASCII are escaped one by one, so a two-byte UTF-8 letter becomes two
// groups such as \xc3\xbc. The loop variable is unsigned because a negative char would index
// before the hex table.
void append_escaped(std::string& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c > 0x7E) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

template <class T, class F>
std::string join(const std::vector<T>& items, F&& text) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += text(items[i]);
  }
  return out;
}

// Fractions are printed as stored, without dividing or reducing, so a zero denominator does no
// harm here. An empty list gives empty text, except for Undefined, which still gives "0x".
std::string default_display(const ExifValue& v) {
  switch (v.type) {
    case ExifType::Ascii: {
      std::string out;
      for (std::size_t i = 0; i < v.ascii.size(); ++i) {
        if (i) out += ", ";
        append_escaped(out, v.ascii[i]);
      }
      return out;
    }
    case ExifType::Byte:
      return join(v.bytes, [](std::uint8_t b) { return std::to_string(b); });
    case ExifType::Short:
    case ExifType::Long:
      return join(v.uints, [](std::uint32_t x) { return std::to_string(x); });
    case ExifType::SByte:
    case ExifType::SShort:
    case ExifType::SLong:
      return join(v.ints, [](std::int32_t x) { return std::to_string(x); });
    case ExifType::Rational:
      return join(v.rationals, [](URational r) {
        return std::to_string(r.num) + "/" + std::to_string(r.den);
      });
    case ExifType::SRational:
      return join(v.srationals, [](SRational r) {
        return std::to_string(r.num) + "/" + std::to_string(r.den);
      });
    case ExifType::Float:
      return join(v.floats, [](float f) { return exif_number_text(f); });
    case ExifType::Double:
      return join(v.doubles, [](double d) { return exif_number_text(d); });
    case ExifType::Undefined: {
      static const char* hex = "0123456789abcdef";
      std::string out = "0x";
      for (std::uint8_t b : v.bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
      }
      return out;
    }
    case ExifType::Unknown: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "0x%x", v.offset);
      return "unknown value (type=" + std::to_string(v.unknown_type) +
             ", count=" + std::to_string(v.count) + ", offset=" + buf + ")";
    }
  }
  return {};
}

// Nothing returned means the caller shows the plain fraction, as for 0/100.
std::optional<std::string> exposure_display(const ExifValue& v) {
  if (v.type != ExifType::Rational || v.rationals.empty()) return std::nullopt;
  const URational r = v.rationals[0];
  // Times below one second become a unit fraction: 10/1250 gives "1/125", and 2/3 gives "1/1.5".
  if (r.num < r.den && r.num != 0) return "1/" + exif_number_text(double(r.den) / double(r.num));
  // From one second up the quotient is shown, 5/2 as "2.5". A zero denominator also comes here and
  // prints as "inf" or, for 0/0, "NaN".
  if (r.num >= r.den) return exif_number_text(double(r.num) / double(r.den));
  return std::nullopt;
}

// Turns "2023:07:14 09:05:00" into "2023-07-14 09:05:00". Digits are checked by place, not by
// range, and anything past 19 characters is ignored.
std::optional<std::string> datetime_display(const ExifValue& v) {
  if (v.type != ExifType::Ascii || v.ascii.empty()) return std::nullopt;
  const std::string& s = v.ascii[0];
  // Blank dates must be caught before the digit test, which would refuse them and leave the quoted
  // raw text on display.
  if (s == "    :  :     :  :  " || s == std::string(19, ' ')) return "unknown";
  if (s.size() < 19) return std::nullopt;
  for (int i = 0; i < 19; ++i) {
    const char c = s[i];
    const bool ok = (i == 4 || i == 7 || i == 13 || i == 16) ? c == ':'
                    : i == 10                                  ? c == ' '
                                                               : (c >= '0' && c <= '9');
    if (!ok) return std::nullopt;
  }
  return s.substr(0, 4) + "-" + s.substr(5, 2) + "-" + s.substr(8, 2) + " " + s.substr(11, 2) +
         ":" + s.substr(14, 2) + ":" + s.substr(17, 2);
}

// Kept generic so that a float gets its own shortest form: 2.8f prints as "2.8", but widened to
// double it would print as 2.79999995 and further digits.
template <class T>
std::string number_text(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The longest fixed form of a double, a tiny one with its leading zeros, needs fewer than 350
  // characters. to_chars writes no terminator, so the length comes from res.ptr.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

}  // namespace

const ExifField* ExifData::field(std::uint16_t tag, ExifDir dir) const {
  return field(tag, dir, 0);
}

// The first match in reading order wins when a tag is repeated. The pointer aims into the fields
// vector and is invalid once that vector changes or dies.
const ExifField* ExifData::field(std::uint16_t tag, ExifDir dir, std::uint16_t image_index) const {
  for (const ExifField& f : fields) {
    if (f.tag == tag && f.dir == dir && f.image_index == image_index) return &f;
  }
  return nullptr;
}

// Undefined values also fill bytes but are refused by the type test. The parser uses this for
// directory pointers, so a pointer of another type is a fault.
std::optional<std::uint32_t> exif_first_uint(const ExifField& field) {
  const ExifValue& v = field.value;
  if ((v.type == ExifType::Byte) && !v.bytes.empty()) return v.bytes[0];
  if ((v.type == ExifType::Short || v.type == ExifType::Long) && !v.uints.empty()) return v.uints[0];
  return std::nullopt;
}

std::optional<float> exif_first_rational(const ExifField& field) {
  const ExifValue& v = field.value;
  if (v.type != ExifType::Rational || v.rationals.empty() || v.rationals[0].den == 0)
    return std::nullopt;
  // Divided as doubles because a float cannot hold every 32-bit integer exactly.
  return static_cast<float>(double(v.rationals[0].num) / double(v.rationals[0].den));
}

std::string exif_number_text(double value) { return number_text(value); }
std::string exif_number_text(float value) { return number_text(value); }

// When a special rule cannot handle the value, the general text is used instead.
std::string exif_display(const ExifField& field) {
  if (field.dir == ExifDir::Exif && field.tag == exif_tag::kExposureTime) {
    if (auto s = exposure_display(field.value)) return *s;
  }
  if (field.dir == ExifDir::Exif && field.tag == exif_tag::kDateTimeOriginal) {
    if (auto s = datetime_display(field.value)) return *s;
  }
  return default_display(field.value);
}

// Offsets in the block count from the first byte of the span, so it must begin at the byte-order
// mark.
std::optional<ExifData> parse_exif_tiff(ByteSpan tiff) {
  MemorySource mem(tiff);
  return TiffParser(mem).run();
}

std::optional<ExifData> parse_exif_source(ExifSource& source) { return TiffParser(source).run(); }

std::optional<ExifData> exif_from_bytes(ByteSpan data) {
  MemorySource mem(data);
  return exif_from_container(mem);
}

std::optional<ExifData> read_exif(const std::string& path) {
  {
    // EXIF found through the file's own container ends the search, for RAW files too.
    FileSource file(path);
    if (file.is_open()) {
      if (auto exif = exif_from_container(file)) return exif;
    }
  }
  if (!raw::is_raw_path(path)) return std::nullopt;
  FileSource file(path);
  if (!file.is_open()) return std::nullopt;
  const std::uint64_t size = file.size();
  Bytes bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, kRawFirstRead)));
  if (!file.read(0, bytes.size(), bytes.data())) return std::nullopt;
  if (auto jpeg = raw::find_embedded_jpeg(bytes)) {
    // A preview without usable EXIF does not end the search; the full read below may find one that
    // the first part cut off or did not reach.
    if (auto exif = exif_from_bytes(jpeg->bytes_in(bytes))) return exif;
  }
  if (size <= kRawFirstRead) return std::nullopt;  // that was already the whole file
  if (size > kRawWholeLimit) return std::nullopt;
  // The size limit is tested before this allocation. The read then starts again at zero and
  // overwrites the part already loaded.
  bytes.resize(static_cast<std::size_t>(size));
  if (!file.read(0, bytes.size(), bytes.data())) return std::nullopt;
  if (auto jpeg = raw::find_embedded_jpeg(bytes)) return exif_from_bytes(jpeg->bytes_in(bytes));
  return std::nullopt;
}

}  // namespace qm
