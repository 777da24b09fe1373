#include "base/utf8_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qm {
namespace {

// What a lead byte asks of its sequence: its length (0 for a byte that never
// leads one) and the range of the byte after it. The ranges follow the Unicode
// table of well-formed sequences; later bytes are always 0x80..0xBF.
struct Lead {
  std::size_t len = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
};

Lead lead_of(std::uint8_t b0) {
  Lead l;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    l.len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    l.len = 3;
    if (b0 == 0xE0) l.lo = 0xA0;
    if (b0 == 0xED) l.hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    l.len = 4;
    if (b0 == 0xF0) l.lo = 0x90;
    if (b0 == 0xF4) l.hi = 0x8F;
  }
  return l;
}

// How many bytes from i on continue the sequence that `l` leads, up to its
// length or the end of the text.
std::size_t continued(std::string_view s, std::size_t i, const Lead& l) {
  std::size_t k = 1;
  for (; k < l.len && i + k < s.size(); ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    const bool ok = k == 1 ? (b >= l.lo && b <= l.hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
  }
  return k;
}

// Length of the well-formed sequence starting at i, or 0 when the bytes there
// are not one.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  const Lead l = lead_of(b0);
  return l.len != 0 && continued(s, i, l) == l.len ? l.len : 0;
}

// Bytes of the maximal prefix of a valid sequence starting at i (at least 1);
// each such prefix becomes one replacement character.
std::size_t invalid_run(std::string_view s, std::size_t i) {
  const Lead l = lead_of(static_cast<std::uint8_t>(s[i]));
  return l.len == 0 ? 1 : continued(s, i, l);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  for (std::size_t i = 0; i < bytes.size();) {
    // A catalog is mostly ASCII, which is checked eight bytes at a time.
    if (std::uint64_t word; i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), (word & kHighBits) == 0)) {
      i += 8;
      continue;
    }
    const std::size_t n = sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (const std::size_t n = sequence_length(bytes, i); n != 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_run(bytes, i);
    }
  }
  return out;
}

}  // namespace qm
