#pragma once
// Bounds-checked reads from a file's bytes. Positions are 64-bit so that an
// offset taken from a file can be added to a size without wrapping; every read
// answers absent instead of touching memory outside the bytes.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/bytes.h"

namespace qm::raw {

// Whether [pos, pos + len) lies inside a buffer of `size` bytes, without
// overflow for any pos and len.
constexpr bool range_inside(std::uint64_t size, std::uint64_t pos, std::uint64_t len) {
  return pos <= size && len <= size - pos;
}

struct ByteView {
  ByteSpan bytes;
  bool little_endian = true;

  std::uint64_t size() const { return bytes.size(); }
  bool has(std::uint64_t pos, std::uint64_t len) const { return range_inside(bytes.size(), pos, len); }

  // The sub-range [pos, pos + len), or an empty span when it is not wholly inside.
  ByteSpan slice(std::uint64_t pos, std::uint64_t len) const {
    if (!has(pos, len)) return {};
    return bytes.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(len));
  }

  std::optional<std::uint8_t> u8(std::uint64_t pos) const {
    if (!has(pos, 1)) return std::nullopt;
    return bytes[static_cast<std::size_t>(pos)];
  }
  std::optional<std::uint16_t> u16(std::uint64_t pos) const {
    if (!has(pos, 2)) return std::nullopt;
    return u16_unchecked(static_cast<std::size_t>(pos));
  }
  std::optional<std::uint32_t> u32(std::uint64_t pos) const {
    if (!has(pos, 4)) return std::nullopt;
    return u32_unchecked(static_cast<std::size_t>(pos));
  }
  std::optional<std::uint64_t> u64(std::uint64_t pos) const {
    if (!has(pos, 8)) return std::nullopt;
    return u64_unchecked(static_cast<std::size_t>(pos));
  }

  // For inner loops whose whole range was checked with has() beforehand.
  std::uint16_t u16_unchecked(std::size_t pos) const {
    const std::uint8_t* p = bytes.data() + pos;
    return little_endian ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                         : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  }
  std::uint32_t u32_unchecked(std::size_t pos) const {
    const std::uint8_t* p = bytes.data() + pos;
    if (little_endian)
      return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
             (std::uint32_t(p[3]) << 24);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
  }
  std::uint64_t u64_unchecked(std::size_t pos) const {
    std::uint64_t a = u32_unchecked(pos), b = u32_unchecked(pos + 4);
    return little_endian ? (a | (b << 32)) : ((a << 32) | b);
  }
};

}  // namespace qm::raw
