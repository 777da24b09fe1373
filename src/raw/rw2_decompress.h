#pragma once
// Panasonic's compressed RAW code: 16 KiB blocks read backwards through a
// rotated buffer, each row coded in groups of 14 pixels.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"

namespace qm::raw {

inline constexpr std::size_t PANASONIC_BLOCK_BYTES = 0x4000;
inline constexpr std::size_t PANASONIC_BLOCK_PIXELS = 14336;  // 1,024 groups of 14

// Decodes out.size() samples; `first` is the index of out[0] in the row-major
// raw image of width w (it fixes each sample's column). Missing data reads
// as zero bits; never fails.
void decode_panasonic_raw(ByteSpan data, std::span<std::uint16_t> out, std::size_t first, std::uint32_t w);

// The same decode of the whole raw image, split into block-aligned chunks on
// up to 16 threads. Only equal to the single-threaded decode when w is a
// multiple of 14 and every group takes 128 bits. Throws std::system_error
// when a thread cannot be started (after joining the ones that were).
void decode_panasonic_parallel(ByteSpan data, std::span<std::uint16_t> out, std::uint32_t w);

// Worker threads for one decoding stage: the processors the system reports,
// 4 when it reports none, at most 16.
unsigned panasonic_thread_limit();

}  // namespace qm::raw
