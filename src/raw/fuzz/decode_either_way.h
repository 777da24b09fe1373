#pragma once
// A fuzzed decode made one of two ways, chosen by the input's length: kept
// whole as floats, or handed out as half floats a band of rows at a time,
// where every row must arrive once, inside the picture, at the picture's
// width. A broken hand-out stops the fuzzer.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "raw/develop.h"

namespace qm::raw::fuzzing {

template <class Decode>
void decode_either_way(std::size_t size, Decode decode) {
  if (size % 2 == 0) {
    const auto image = decode(PixelTarget{PixelForm::Float});
    if (image && image->pixels.size() != 3 * image->width * image->height) __builtin_trap();
    return;
  }
  std::mutex lock;
  std::vector<std::uint8_t> seen;
  std::size_t seen_width = 0;
  const HalfRowSink rows = [&](std::size_t first, std::size_t count, std::size_t width,
                               std::span<const std::uint16_t> halves) -> Status {
    std::lock_guard guard(lock);
    if (halves.size() != count * width * 3 || (seen_width != 0 && width != seen_width)) __builtin_trap();
    seen_width = width;
    if (seen.size() < first + count) seen.resize(first + count);
    for (std::size_t r = first; r < first + count; ++r)
      if (seen[r]++ != 0) __builtin_trap();
    return ok_status();
  };
  const auto image = decode(PixelTarget{PixelForm::Half, &rows});
  if (!image) return;
  if (!image->handed_out) {
    if (!seen.empty() || image->halves.size() != 3 * image->width * image->height) __builtin_trap();
    return;
  }
  if (!image->halves.empty() || seen.size() != image->height || (image->height != 0 && seen_width != image->width))
    __builtin_trap();
  for (const std::uint8_t n : seen)
    if (n != 1) __builtin_trap();
}

}  // namespace qm::raw::fuzzing
