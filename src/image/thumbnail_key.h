#pragma once
// The name of a thumbnail's cache file: SipHash-1-3 (zero key) over the
// photo's path, length, last-write time and the requested size.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace qm::image {

// SipHash-1-3 fed in pieces; the result depends only on the bytes fed, not
// on how they were split.
class SipHasher13 {
 public:
  SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(const std::uint8_t* data, std::size_t len);
  void write(std::string_view s) { write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
  void write_u64(std::uint64_t v);
  void write_u32(std::uint32_t v);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};

// The path's contribution: every non-empty piece between "/" separators
// (a "." piece right after a separator skipped), then the running length
// value, added to and rotated right by 2 per piece.
void hash_path(SipHasher13& h, std::string_view path);

// Last-write time as 100-nanosecond intervals since 1601-01-01 UTC.
std::uint64_t filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds);

std::uint64_t thumbnail_key(std::string_view path, std::uint64_t length, std::uint64_t filetime,
                            std::uint32_t size);

// Exactly 16 lower-case hexadecimal digits.
std::string key_hex(std::uint64_t key);

}  // namespace qm::image
