#include "raw/rw2_decompress.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace qm::raw {
namespace {

// The reader's buffer holds a block rotated: its last 0x2008 bytes first, then
// its first 0x1FF8 bytes, and reads it from the end backwards.
constexpr std::size_t BLOCK_TAIL_BYTES = 0x2008;
constexpr std::size_t BLOCK_HEAD_BYTES = PANASONIC_BLOCK_BYTES - BLOCK_TAIL_BYTES;
// The bit counter counts down through a block and wraps at this mask.
constexpr unsigned BLOCK_BITS = PANASONIC_BLOCK_BYTES * 8;
constexpr unsigned BIT_COUNTER_MASK = BLOCK_BITS - 1;
constexpr unsigned GROUP_PIXELS = PANASONIC_GROUP_PIXELS;
// The reader takes the block in 16-byte units from its start while its bit
// counter counts down from the end: this mask reverses the unit index (bits
// 4..13 of the byte index) and keeps the byte within the unit.
constexpr unsigned UNIT_ORDER_FLIP = 0x3FF0;

// A group codes its two column parities apart, each from its own predictor.
// Before pixels 2, 5, 8 and 11 (every SHIFT_EVERY-th from SHIFT_AT) comes a
// 2-bit code of the shift applied to the deltas that follow: 0, 1, 2 or 4.
constexpr unsigned SHIFT_EVERY = 3, SHIFT_AT = 2;
constexpr unsigned SHIFT_CODE_BITS = 2;
constexpr unsigned MAX_SHIFT = 4;
// A parity's first value is 12 bits, high 8 first: high bits of 0 mean no
// value yet (the low 4 are then skipped), except in the group's last two
// pixels (from LAST_START on), which always take them.
constexpr unsigned START_HIGH_BITS = 8, START_LOW_BITS = 4;
constexpr unsigned START_BITS = START_HIGH_BITS + START_LOW_BITS;
constexpr unsigned LAST_START = 12;
// Later values are 8-bit deltas, biased by DELTA_BIAS before the shift; 0
// keeps the value.
constexpr unsigned DELTA_BITS = 8;
constexpr std::int32_t DELTA_BIAS = 128;
// What every full group costs, whatever its data: per column parity one
// start and six deltas, and four shift codes.
constexpr unsigned GROUP_BITS = 2 * START_BITS + 12 * DELTA_BITS + 4 * SHIFT_CODE_BITS;
static_assert(GROUP_BITS == PANASONIC_GROUP_BYTES * 8);
static_assert(PANASONIC_BLOCK_PIXELS / GROUP_PIXELS * GROUP_BITS == BLOCK_BITS);
// Chunks per decoding thread, so that a thread slowed by other work on the
// machine leaves its share to the others.
constexpr std::size_t CHUNKS_PER_THREAD = 4;

// Where the bit reader stands between two reads: its bit counter and the
// data position of the next block to load. While the counter is not 0 the
// buffer holds the block before that position.
struct ReaderState {
  unsigned v = 0;
  std::size_t next_block = 0;
};

// Reads the data's blocks from their end backwards. The buffer keeps two
// zero guard bytes so that the 16-bit read at the last position stays inside.
class PanasonicBits {
 public:
  PanasonicBits(ByteSpan data, ReaderState at) : data_(data), v_(at.v), pos_(at.next_block) {
    if (v_ != 0) fill(pos_ - PANASONIC_BLOCK_BYTES);
  }

  std::uint32_t bits(unsigned n) {
    if (v_ == 0) load_block();
    v_ = (v_ - n) & BIT_COUNTER_MASK;
    const unsigned k = (v_ >> 3) ^ UNIT_ORDER_FLIP;
    return ((buf_[k] | (unsigned{buf_[k + 1]} << 8)) >> (v_ & 7)) & ((1u << n) - 1);
  }

 private:
  void load_block() {
    fill(pos_);
    pos_ += PANASONIC_BLOCK_BYTES;
  }
  void fill(std::size_t block) {
    buf_.fill(0);
    copy_part(block, BLOCK_HEAD_BYTES, BLOCK_TAIL_BYTES);
    copy_part(block + BLOCK_HEAD_BYTES, BLOCK_TAIL_BYTES, 0);
  }
  // Copies up to `len` data bytes from `from` into the buffer at `to`.
  void copy_part(std::size_t from, std::size_t len, std::size_t to) {
    if (from >= data_.size()) return;
    const std::size_t n = std::min(len, data_.size() - from);
    std::memcpy(buf_.data() + to, data_.data() + from, n);
  }

  ByteSpan data_;
  std::array<std::uint8_t, PANASONIC_BLOCK_BYTES + 2> buf_{};
  unsigned v_ = 0;
  std::size_t pos_ = 0;
};

void decode_samples(PanasonicBits& in, std::span<std::uint16_t> out, std::size_t first, std::uint32_t w) {
  std::int32_t pred[2] = {0, 0};
  std::uint32_t nonz[2] = {0, 0};
  unsigned sh = 0;
  std::size_t col = first % w;
  for (std::size_t j = 0; j < out.size(); ++j) {
    const unsigned i = static_cast<unsigned>(col % GROUP_PIXELS);
    if (i == 0) {
      pred[0] = pred[1] = 0;
      nonz[0] = nonz[1] = 0;
    }
    if (i % SHIFT_EVERY == SHIFT_AT) sh = MAX_SHIFT >> (3 - in.bits(SHIFT_CODE_BITS));
    const unsigned q = i & 1;
    if (nonz[q] != 0) {
      const std::int32_t t = static_cast<std::int32_t>(in.bits(DELTA_BITS));
      if (t != 0) {
        const std::int32_t d = pred[q] - (DELTA_BIAS << sh);
        if (d < 0 || sh == MAX_SHIFT)
          pred[q] = (pred[q] & ((1 << sh) - 1)) + (t << sh);
        else
          pred[q] = d + (t << sh);
      }
    } else {
      nonz[q] = in.bits(START_HIGH_BITS);
      if (nonz[q] != 0 || i >= LAST_START)
        pred[q] = static_cast<std::int32_t>((nonz[q] << START_LOW_BITS) | in.bits(START_LOW_BITS));
    }
    out[j] = static_cast<std::uint16_t>(std::clamp(pred[col & 1], 0, 65535));
    if (++col == w) col = 0;
  }
}

// Follows the decode's bit position from the start of the data without
// decoding samples. A full group always costs 128 bits, so runs of them are
// skipped by arithmetic; a row's short last group costs 4 bits less per column
// parity whose starts all read zero, and a group that straddles the point
// where the counter wraps loads the next block only when a read begins exactly
// there. Those groups are read, bit by bit as the decoder would, straight
// from the data bytes.
class PanasonicScan {
 public:
  PanasonicScan(ByteSpan data, std::uint32_t w) : data_(data), w_(w) {}

  ReaderState state() const { return {v_, pos_}; }

  // Moves to sample `to` (a group's first sample, not before the current one).
  void advance_to(std::size_t to) {
    if (w_ % GROUP_PIXELS == 0) {
      skip_full_groups((to - at_) / GROUP_PIXELS);
      at_ = to;
      return;
    }
    while (at_ < to) {
      const std::size_t row_end = at_ - at_ % w_ + w_;
      const std::size_t end = std::min(to, row_end);
      const std::size_t full = (end - at_) / GROUP_PIXELS;
      skip_full_groups(full);
      at_ += full * GROUP_PIXELS;
      if (at_ < end) {
        read_group(static_cast<unsigned>(end - at_));
        at_ = end;
      }
    }
  }

 private:
  void skip_full_groups(std::size_t groups) {
    while (groups > 0) {
      unsigned room = v_;
      if (v_ == 0) {
        pos_ += PANASONIC_BLOCK_BYTES;
        room = BLOCK_BITS;
      }
      const std::size_t fit = std::min<std::size_t>(groups, room / GROUP_BITS);
      v_ = static_cast<unsigned>(room - fit * GROUP_BITS) & BIT_COUNTER_MASK;
      groups -= fit;
      if (groups > 0 && v_ != 0) {
        read_group(GROUP_PIXELS);
        --groups;
      }
    }
  }

  // The reads of a group of m samples, as the decoder makes them.
  void read_group(unsigned m) {
    std::uint32_t nonz[2] = {0, 0};
    for (unsigned i = 0; i < m; ++i) {
      if (i % SHIFT_EVERY == SHIFT_AT) bits(SHIFT_CODE_BITS);
      const unsigned q = i & 1;
      if (nonz[q] != 0) {
        bits(DELTA_BITS);
      } else {
        nonz[q] = bits(START_HIGH_BITS);
        if (nonz[q] != 0 || i >= LAST_START) bits(START_LOW_BITS);
      }
    }
  }

  std::uint32_t bits(unsigned n) {
    if (v_ == 0) pos_ += PANASONIC_BLOCK_BYTES;
    v_ = (v_ - n) & BIT_COUNTER_MASK;
    const unsigned k = (v_ >> 3) ^ UNIT_ORDER_FLIP;
    return ((buffer_byte(k) | (buffer_byte(k + 1) << 8)) >> (v_ & 7)) & ((1u << n) - 1);
  }

  // Byte k of the reader's buffer for the block last loaded.
  unsigned buffer_byte(std::size_t k) const {
    if (k >= PANASONIC_BLOCK_BYTES) return 0;
    const std::size_t block = pos_ - PANASONIC_BLOCK_BYTES;
    const std::size_t from = block + (k >= BLOCK_TAIL_BYTES ? k - BLOCK_TAIL_BYTES : BLOCK_HEAD_BYTES + k);
    return from < data_.size() ? data_[from] : 0u;
  }

  ByteSpan data_;
  std::uint32_t w_;
  std::size_t at_ = 0;
  unsigned v_ = 0;
  std::size_t pos_ = 0;
};

struct Chunk {
  std::size_t first = 0, count = 0;
  ReaderState at;
};

// Cuts n samples into about `chunks` runs that each begin a group, with the
// reader's state at each start.
std::vector<Chunk> plan_chunks(ByteSpan data, std::size_t n, std::uint32_t w, std::size_t chunks) {
  std::vector<Chunk> plan;
  PanasonicScan scan(data, w);
  for (std::size_t k = 0; k < chunks; ++k) {
    std::size_t s = k * (n / chunks) + std::min(k, n % chunks);
    s -= s % w % GROUP_PIXELS;
    if (!plan.empty() && s <= plan.back().first) continue;
    scan.advance_to(s);
    plan.push_back({s, 0, scan.state()});
  }
  for (std::size_t c = 0; c < plan.size(); ++c)
    plan[c].count = (c + 1 < plan.size() ? plan[c + 1].first : n) - plan[c].first;
  return plan;
}

}  // namespace

unsigned panasonic_thread_limit() {
  const unsigned p = std::thread::hardware_concurrency();
  return std::min(p == 0 ? 4u : p, 16u);
}

PanasonicSplit panasonic_split(std::size_t samples) {
  const std::size_t units = std::max<std::size_t>(samples / PANASONIC_BLOCK_PIXELS, 1);
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(units, panasonic_thread_limit()));
  return {threads, std::min(units, threads * CHUNKS_PER_THREAD)};
}

void decode_panasonic_raw(ByteSpan data, std::span<std::uint16_t> out, std::size_t first, std::uint32_t w) {
  if (w == 0) return;
  PanasonicBits in(data, ReaderState{});
  decode_samples(in, out, first, w);
}

void decode_panasonic_parallel(ByteSpan data, std::span<std::uint16_t> out, std::uint32_t w) {
  decode_panasonic_parallel(data, out, w, panasonic_split(out.size()));
}

void decode_panasonic_parallel(ByteSpan data, std::span<std::uint16_t> out, std::uint32_t w, PanasonicSplit split) {
  if (w == 0 || out.empty()) return;
  const std::vector<Chunk> plan = plan_chunks(data, out.size(), w, std::max<std::size_t>(split.chunks, 1));
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t c = next++; c < plan.size(); c = next++) {
      PanasonicBits in(data, plan[c].at);
      decode_samples(in, out.subspan(plan[c].first, plan[c].count), plan[c].first, w);
    }
  };
  const std::size_t threads = std::clamp<std::size_t>(split.threads, 1, plan.size());
  std::vector<std::jthread> helpers;  // joined on every way out, also when a start fails
  helpers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
}

}  // namespace qm::raw
