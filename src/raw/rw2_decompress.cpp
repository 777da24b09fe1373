#include "raw/rw2_decompress.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <vector>

namespace qm::raw {
namespace {

// Reads the data's blocks from their end backwards. The buffer keeps two
// zero guard bytes so that the 16-bit read at the last position stays inside.
class PanasonicBits {
 public:
  explicit PanasonicBits(ByteSpan data) : data_(data) {}

  std::uint32_t bits(unsigned n) {
    if (v_ == 0) load_block();
    v_ = (v_ - n) & 0x1FFFF;
    const unsigned k = (v_ >> 3) ^ 0x3FF0;
    return ((buf_[k] | (unsigned{buf_[k + 1]} << 8)) >> (v_ & 7)) & ((1u << n) - 1);
  }

 private:
  void load_block() {
    buf_.fill(0);
    copy_part(pos_, 0x1FF8, 0x2008);
    copy_part(pos_ + 0x1FF8, 0x2008, 0);
    pos_ += PANASONIC_BLOCK_BYTES;
  }
  // Copies up to `len` data bytes from `from` into the buffer at `to`.
  void copy_part(std::size_t from, std::size_t len, std::size_t to) {
    if (from >= data_.size()) return;
    const std::size_t n = std::min(len, data_.size() - from);
    std::memcpy(buf_.data() + to, data_.data() + from, n);
  }

  ByteSpan data_;
  std::array<std::uint8_t, 0x4002> buf_{};
  unsigned v_ = 0;
  std::size_t pos_ = 0;
};

}  // namespace

unsigned panasonic_thread_limit() {
  const unsigned p = std::thread::hardware_concurrency();
  return std::min(p == 0 ? 4u : p, 16u);
}

void decode_panasonic_raw(ByteSpan data, std::span<std::uint16_t> out, std::size_t first, std::uint32_t w) {
  if (w == 0) return;
  PanasonicBits in(data);
  std::int32_t pred[2] = {0, 0};
  std::uint32_t nonz[2] = {0, 0};
  unsigned sh = 0;
  std::size_t col = first % w;
  for (std::size_t j = 0; j < out.size(); ++j) {
    const unsigned i = static_cast<unsigned>(col % 14);
    if (i == 0) {
      pred[0] = pred[1] = 0;
      nonz[0] = nonz[1] = 0;
    }
    if (i % 3 == 2) sh = 4u >> (3 - in.bits(2));
    const unsigned q = i & 1;
    if (nonz[q] != 0) {
      const std::int32_t t = static_cast<std::int32_t>(in.bits(8));
      if (t != 0) {
        const std::int32_t d = pred[q] - (128 << sh);
        if (d < 0 || sh == 4)
          pred[q] = (pred[q] & ((1 << sh) - 1)) + (t << sh);
        else
          pred[q] = d + (t << sh);
      }
    } else {
      nonz[q] = in.bits(8);
      if (nonz[q] != 0 || i > 11) pred[q] = static_cast<std::int32_t>((nonz[q] << 4) | in.bits(4));
    }
    out[j] = static_cast<std::uint16_t>(std::clamp(pred[col & 1], 0, 65535));
    if (++col == w) col = 0;
  }
}

void decode_panasonic_parallel(ByteSpan data, std::span<std::uint16_t> out, std::uint32_t w) {
  const std::size_t n = out.size();
  const std::size_t units = n / PANASONIC_BLOCK_PIXELS;
  const std::size_t threads = std::min<std::size_t>(std::max<std::size_t>(units, 1), panasonic_thread_limit());
  const std::size_t per = std::max<std::size_t>(1, (units + threads - 1) / threads);
  const std::size_t chunk = per * PANASONIC_BLOCK_PIXELS;
  std::vector<std::jthread> workers;  // joined on every way out, also when a start fails
  for (std::size_t k = 0, start = 0; start < n; ++k, start += chunk) {
    const std::size_t len = std::min(chunk, n - start);
    const std::size_t byte_start = k * per * PANASONIC_BLOCK_BYTES;
    ByteSpan part = byte_start < data.size() ? data.subspan(byte_start) : ByteSpan{};
    std::span<std::uint16_t> dst = out.subspan(start, len);
    workers.emplace_back([part, dst, start, w] { decode_panasonic_raw(part, dst, start, w); });
  }
}

}  // namespace qm::raw
