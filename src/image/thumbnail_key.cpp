/*
 * Reduces a photo's path and state to one 64-bit number and spells it as hex. The hasher packs
 * incoming bytes into 8-byte words and mixes each full word into four state words; thumbnail_key
 * feeds it in a fixed order. Changing that order, a field's width or the byte order changes the
 * keys, so thumbnails already cached would no longer be found.
 */
#include "image/thumbnail_key.h"

#include <bit>

namespace qm::image {

namespace {
inline void sipround(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
  v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
}
}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull) {}

void SipHasher13::compress(std::uint64_t m) {
  v3_ ^= m;
  sipround(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHasher13::write(const std::uint8_t* data, std::size_t len) {
  length_ += len;
  for (std::size_t i = 0; i < len; ++i) {
    // ntail_ is 0 to 7 here, so the shift stays at 56 or less.
    tail_ |= std::uint64_t(data[i]) << (8 * ntail_);
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
}

void SipHasher13::write_u64(std::uint64_t v) {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  write(b, 8);
}

void SipHasher13::write_u32(std::uint32_t v) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  write(b, 4);
}

std::uint64_t SipHasher13::finish() const {
  // Works on copies, so the hasher can still be fed afterwards.
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The top byte is the total length modulo 256, above at most 7 pending bytes: "a" gives
  // 0x0100000000000061.
  const std::uint64_t b = ((length_ & 0xff) << 56) | tail_;
  v3 ^= b;
  sipround(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sipround(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

void hash_path(SipHasher13& h, std::string_view bytes) {
  std::size_t start = 0;
  std::uint64_t hashed = 0;
  auto piece = [&](std::size_t from, std::size_t to) {
    if (to <= from) return;
    h.write(bytes.substr(from, to - from));
    // Separators are not hashed, so "/ab/c.jpg" and "/a/bc.jpg" feed the same letters; their first
    // pieces already set this apart, to 2^63 and 2^62.
    hashed = std::rotr(hashed + (to - from), 2);
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '/') continue;
    piece(start, i);
    start = i + 1;
    // A "." piece right after a separator names the same folder.
    const std::string_view tail = bytes.substr(start);
    // Stepping over the dot leaves an empty piece, which is dropped; ".." and ".b.jpg" are kept.
    if (tail == "." || (tail.size() >= 2 && tail[0] == '.' && tail[1] == '/')) start += 1;
  }
  piece(start, bytes.size());
  h.write_u64(hashed);
}

std::uint64_t filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t kEpochDiff = 11644473600;  // seconds from 1601 to 1970
  const std::int64_t s = seconds + kEpochDiff;
  // Times before 1601 all become 0.
  if (s < 0) return 0;
  return static_cast<std::uint64_t>(s) * 10000000ull + static_cast<std::uint64_t>(nanoseconds / 100);
}

std::uint64_t thumbnail_key(std::string_view path, std::uint64_t length, std::uint64_t filetime,
                            std::uint32_t size) {
  SipHasher13 h;
  hash_path(h, path);
  h.write_u64(length);
  h.write_u64(filetime);
  h.write_u32(size);
  return h.finish();
}

std::string key_hex(std::uint64_t key) {
  static const char* hex = "0123456789abcdef";
  std::string out(16, '0');
  // Filled from the last digit, so 0xabc keeps its leading zeros.
  for (int i = 15; i >= 0; --i, key >>= 4) out[i] = hex[key & 15];
  return out;
}

}  // namespace qm::image
