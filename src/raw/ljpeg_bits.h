#pragma once
// The entropy-coded layer of lossless JPEG, shared by the one-thread decoder
// and the split decoder: Huffman lookup tables, the bit reader over stuffed
// bytes and the reading of one coded difference.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "raw/ljpeg.h"

namespace qm::raw::ljpeg_detail {

struct HuffEntry {
  std::uint8_t length;  // 0: no code reaches this entry
  std::uint8_t symbol;
};
// A code and its extra bits together, when both fit in FAST_BITS bits: the
// difference they give and how many bits they take (0: look further).
struct FastEntry {
  std::int16_t diff;
  std::uint8_t bits;
};
inline constexpr int FAST_BITS = 13;

struct HuffTable {
  std::array<HuffEntry, 65536> codes;  // by the next 16 bits
  std::array<FastEntry, std::size_t{1} << FAST_BITS> fast;
};

// Reads entropy-coded bytes: stuffed FF 00 is FF; a marker (or the end of the
// data) reads as zero bytes without moving, so damaged or short data decodes
// as zero bits instead of failing.
class BitReader {
 public:
  BitReader(ByteSpan data, std::size_t pos) : data_(data), pos_(pos), first_(pos) {}

  void refill() {
    if (count_ > 48) return;
    // Fast path: the next 8 bytes hold no FF, so they are plain data.
    if (pos_ + 8 <= data_.size()) {
      std::uint64_t w;
      std::memcpy(&w, data_.data() + pos_, 8);
      if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
      const std::uint64_t inv = ~w;
      if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0) {
        const int take = (64 - count_) >> 3;
        bits_ |= (w >> (64 - 8 * take)) << (64 - count_ - 8 * take);
        count_ += 8 * take;
        pos_ += static_cast<std::size_t>(take);
        return;
      }
    }
    while (count_ <= 48) {
      bits_ |= std::uint64_t(next_byte()) << (56 - count_);
      count_ += 8;
    }
  }
  std::uint64_t bits() const { return bits_; }
  std::uint32_t peek16() const { return static_cast<std::uint32_t>(bits_ >> 48); }
  template <int N>
  std::uint32_t peek() const {
    return static_cast<std::uint32_t>(bits_ >> (64 - N));
  }
  void consume(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  std::uint32_t take(int n) {
    const auto v = static_cast<std::uint32_t>(bits_ >> (64 - n));
    consume(n);
    return v;
  }

  // Moves past the next restart marker (any of RST0..RST7) and empties the buffer.
  void restart() {
    const std::size_t n = data_.size();
    std::size_t i = pos_;
    bool found = false;
    for (; i + 1 < n; ++i) {
      if (data_[i] == jpeg_marker::Prefix && data_[i + 1] >= jpeg_marker::Rst0 && data_[i + 1] <= jpeg_marker::Rst7) {
        found = true;
        break;
      }
    }
    pos_ = found ? i + 2 : (n == 0 ? 0 : n - 1);
    bits_ = 0;
    count_ = 0;
  }

  // Where the next unread bit lies in the unstuffed bit stream, counted from
  // the byte the reader started at (the zero bytes read past the data
  // included). Two readers of the same data at the same position read the
  // same bits from there on. Not kept across restarts.
  std::uint64_t bit_position() const {
    return 8 * (std::uint64_t{pos_ - first_} - stuffed_ + past_data_) - static_cast<std::uint64_t>(count_);
  }
  // The raw byte the next load reads.
  std::size_t byte_position() const { return pos_; }
  // The data has ended (or a marker came): the buffer fills with zeros from now on.
  bool past_data() const { return past_data_ != 0; }

 private:
  std::uint8_t next_byte() {
    const std::size_t n = data_.size();
    if (pos_ >= n) return past_data_byte();
    const std::uint8_t b = data_[pos_];
    if (b != jpeg_marker::Prefix) {
      ++pos_;
      return b;
    }
    if (pos_ + 1 >= n) return past_data_byte();
    if (data_[pos_ + 1] == jpeg_marker::Stuffing) {
      pos_ += 2;
      ++stuffed_;
      return jpeg_marker::Prefix;
    }
    return past_data_byte();
  }
  std::uint8_t past_data_byte() {
    ++past_data_;
    return 0;
  }

  ByteSpan data_;
  std::size_t pos_;
  std::size_t first_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  // Only the byte-at-a-time path moves these: stuffed pairs read (two bytes
  // for one) and zero bytes read where there was no data.
  std::uint64_t stuffed_ = 0;
  std::uint64_t past_data_ = 0;
};

// One Huffman-coded difference; false when the code is not in the table.
// One refill covers a code and its extra bits: the buffer then holds more than
// 48 bits and the two together take at most 31.
[[gnu::always_inline]] inline bool read_difference(BitReader& bits, const HuffTable& table, std::int32_t& diff) {
  bits.refill();
  if (const FastEntry f = table.fast[bits.peek<FAST_BITS>()]; f.bits != 0) {
    bits.consume(f.bits);
    diff = f.diff;
    return true;
  }
  const HuffEntry e = table.codes[bits.peek16()];
  if (e.length == 0) return false;
  bits.consume(e.length);
  const std::uint32_t s = e.symbol;
  if (s == 0) {
    diff = 0;
  } else if (s < 16) {
    const std::int32_t v = static_cast<std::int32_t>(bits.take(static_cast<int>(s)));
    diff = v >= (1 << (s - 1)) ? v : v - (1 << s) + 1;
  } else if (s == 16) {
    diff = 32768;
  } else {
    return false;
  }
  return true;
}

}  // namespace qm::raw::ljpeg_detail
