/*
 * Assembles the sRGB profile from constants, with every number high byte first. The helper
 * functions append to a byte buffer and the tag functions each build one complete tag body.
 * srgb_icc_profile lays these bodies out first, noting their offsets and sizes in the tag table,
 * and writes the header last because it begins with the total size. There is no input and no kept
 * state, so each call gives the same bytes.
 */
#include "meta/icc_profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace qm {
namespace {

// Bits above the low 16 are dropped, which put_u32 relies on when it writes its two halves.
void put_u16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(Bytes& out, std::uint32_t v) {
  put_u16(out, v >> 16);
  put_u16(out, v & 0xFFFF);
}

void put_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void put_zeros(Bytes& out, std::size_t n) { out.insert(out.end(), n, 0); }

// round() rounds halves away from zero, as the profile's numbers require.
std::int32_t s15_fixed16(double value) {
  // 0.9642 × 65536 = 63189.8, which rounds to 63190, or 0xF6D6. The limits are tested before the
  // cast because converting a double that is out of range is undefined.
  const double scaled = std::round(value * 65536.0);
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(scaled);
}

Bytes description_tag() {
  Bytes out;
  put_text(out, "desc");
  put_zeros(out, 4);
  constexpr std::string_view name = "sRGB IEC61966-2.1";
  // The count includes the closing zero: 17 characters + 1 = 18. The whole tag is 8 + 4 + 18 + 78
  // = 108 bytes.
  put_u32(out, static_cast<std::uint32_t>(name.size() + 1));
  put_text(out, name);
  out.push_back(0);
  // Unicode language and length, ScriptCode code and length, 67-byte Macintosh name: all empty.
  put_zeros(out, 4 + 4 + 2 + 1 + 67);
  return out;
}

Bytes copyright_tag() {
  Bytes out;
  put_text(out, "text");
  put_zeros(out, 4);
  put_text(out, "No copyright, use freely");
  out.push_back(0);
  return out;
}

Bytes curve_tag() {
  constexpr int entries = 1024;
  Bytes out;
  put_text(out, "curv");
  put_zeros(out, 4);
  put_u32(out, entries);
  for (int i = 0; i < entries; ++i) {
    // Dividing by 1023, the last index, makes the final entry exactly 1.0 and so 65535. Entry 41
    // (0.0401) is still on the straight part of the curve, entry 42 (0.0411) on the power part.
    const double v = i / 1023.0;
    const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    const double entry = std::clamp(std::round(linear * 65535.0), 0.0, 65535.0);
    put_u16(out, static_cast<std::uint32_t>(entry));
  }
  return out;
}

}  // namespace

Bytes icc_xyz_tag(double x, double y, double z) {
  Bytes out;
  put_text(out, "XYZ ");
  put_zeros(out, 4);
  for (double v : {x, y, z}) put_u32(out, static_cast<std::uint32_t>(s15_fixed16(v)));
  return out;
}

Bytes srgb_icc_profile() {
  struct Tag {
    std::string_view signature;
    Bytes data;
  };
  // rTRC has to stay last: the loop below leaves the offset and size of the last tag for the green
  // and blue entries.
  const std::array<Tag, 7> tags = {{
      {"desc", description_tag()},
      {"cprt", copyright_tag()},
      {"wtpt", icc_xyz_tag(0.9642, 1.0, 0.8249)},
      {"rXYZ", icc_xyz_tag(0.4360747, 0.2225045, 0.0139322)},
      {"gXYZ", icc_xyz_tag(0.3850649, 0.7168786, 0.0971045)},
      {"bXYZ", icc_xyz_tag(0.1430804, 0.0606169, 0.7141733)},
      {"rTRC", curve_tag()},
  }};
  constexpr std::uint32_t header_size = 128;
  // Nine table entries for seven bodies, because gTRC and bTRC have no data of their own. The
  // first body then starts at 128 + 4 + 108 = 240.
  constexpr std::uint32_t tag_count = 9;
  constexpr std::uint32_t data_start = header_size + 4 + tag_count * 12;

  Bytes table;
  Bytes data;
  put_u32(table, tag_count);
  std::uint32_t trc_offset = 0;
  std::uint32_t trc_size = 0;
  for (const Tag& tag : tags) {
    const auto offset = static_cast<std::uint32_t>(data_start + data.size());
    const auto size = static_cast<std::uint32_t>(tag.data.size());
    put_text(table, tag.signature);
    put_u32(table, offset);
    put_u32(table, size);
    data.insert(data.end(), tag.data.begin(), tag.data.end());
    put_zeros(data, (4 - data.size() % 4) % 4);
    trc_offset = offset;
    trc_size = size;
  }
  // The green and blue curves share the red curve's bytes.
  for (std::string_view signature : {"gTRC", "bTRC"}) {
    put_text(table, signature);
    put_u32(table, trc_offset);
    put_u32(table, trc_size);
  }

  Bytes out;
  out.reserve(header_size + table.size() + data.size());
  put_u32(out, static_cast<std::uint32_t>(header_size + table.size() + data.size()));
  put_u32(out, 0);                      // preferred CMM
  put_u32(out, 0x02100000);             // version 2.1.0
  put_text(out, "mntr");
  put_text(out, "RGB ");
  put_text(out, "XYZ ");
  // The creation date is fixed; taking the clock's would make the bytes differ between calls.
  for (std::uint32_t part : {2026u, 1u, 1u, 0u, 0u, 0u}) put_u16(out, part);
  put_text(out, "acsp");
  put_zeros(out, 4 + 4 + 4 + 4 + 8);   // platform, flags, manufacturer, model, attributes
  put_u32(out, 0);                      // perceptual intent
  for (double v : {0.9642, 1.0, 0.8249}) put_u32(out, static_cast<std::uint32_t>(s15_fixed16(v)));
  put_zeros(out, 4 + 16 + 28);          // creator, profile ID, reserved
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace qm
