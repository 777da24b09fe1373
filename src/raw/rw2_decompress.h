#pragma once
// Panasonic's compressed RAW code: 16 KiB blocks read backwards through a
// rotated buffer, each row coded in groups of 14 pixels.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"

namespace qm::raw {

inline constexpr std::size_t PANASONIC_BLOCK_BYTES = 0x4000;
// Pixels coded together, each group independent of the ones before it.
inline constexpr std::size_t PANASONIC_GROUP_PIXELS = 14;
// What every full group costs, whatever its data: 128 bits.
inline constexpr std::size_t PANASONIC_GROUP_BYTES = 16;
inline constexpr std::size_t PANASONIC_BLOCK_PIXELS = 14336;  // 1,024 groups of 14
static_assert(PANASONIC_BLOCK_PIXELS / PANASONIC_GROUP_PIXELS * PANASONIC_GROUP_BYTES == PANASONIC_BLOCK_BYTES);

// Decodes out.size() samples; `first` is the index of out[0] in the row-major
// raw image of width w (it fixes each sample's column). Missing data reads
// as zero bits; never fails.
void decode_panasonic_raw(ByteSpan data, std::span<std::uint16_t> out, std::size_t first, std::uint32_t w);

// How the parallel decode shares out the raw image: worker threads (the
// calling one included) and the number of runs of samples they take in turn.
struct PanasonicSplit {
  unsigned threads = 1;
  std::size_t chunks = 1;
};

// One chunk per 14,336 samples, at most 4 per thread, on up to
// panasonic_thread_limit() threads.
PanasonicSplit panasonic_split(std::size_t samples);

// The same decode of the whole raw image (first = 0) for any w, cut into
// chunks that each begin a 14-pixel group, decoded on several threads; equal
// to the single-threaded decode. Where each chunk's bits start is worked out
// beforehand by following the code from the first block, so the workers cannot
// fail. Throws std::system_error when a thread cannot be started (after
// joining the ones that were).
void decode_panasonic_parallel(ByteSpan data, std::span<std::uint16_t> out, std::uint32_t w);
void decode_panasonic_parallel(ByteSpan data, std::span<std::uint16_t> out, std::uint32_t w, PanasonicSplit split);

// Worker threads for one decoding stage: the processors the system reports,
// 4 when it reports none, at most 16.
unsigned panasonic_thread_limit();

}  // namespace qm::raw
