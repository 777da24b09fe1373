#pragma once
// Large working buffers. A picture-sized buffer is asked to be backed by huge
// pages before it is first touched, and its pages are first touched by
// several threads at once: filling hundreds of megabytes through 4 KiB page
// faults on one thread costs more than the stage's arithmetic.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "raw/par_chunks.h"

namespace qm::raw {

inline constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// Advice only: when the system says no, the range simply uses small pages.
inline void advise_huge_pages(const void* data, std::size_t bytes) {
  if (bytes < 2 * HUGE_PAGE) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t last = (start + bytes) & ~(HUGE_PAGE - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Below this size the C library mostly hands back memory it already holds
// (its mapping threshold grows up to 32 MiB), where starting threads only costs.
inline constexpr std::size_t PARALLEL_TOUCH_BYTES = std::size_t{32} << 20;

// Faults the pages under [data, data + bytes) in, writable, without changing
// what they hold: the kernel clears each fresh page and no user-space store
// follows, and it is safe while other threads write the range. False where
// the system cannot (Linux before 5.14).
inline bool populate_pages(void* data, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  if (bytes == 0) return true;
  static const auto page = static_cast<std::uintptr_t>(::getpagesize());
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = start & ~(page - 1);
  return madvise(reinterpret_cast<void*>(first), start + bytes - first, MADV_POPULATE_WRITE) == 0;
#else
  (void)data;
  (void)bytes;
  return false;
#endif
}

// Faults in the pages of `bytes` bytes at `data` on the stage's worker
// threads, so that the kernel's page clearing is spread over them; what the
// range holds afterwards is unspecified (zeros where the system cannot fault
// pages in without writing them). Only ever a head start: every caller
// writes the range itself afterwards, so when threads cannot start the pages
// are simply touched later, by the caller.
inline void prefault_in_parallel(void* data, std::size_t bytes,
                                 std::size_t thread_limit = stage_thread_limit()) noexcept {
  constexpr std::size_t SLICE = std::size_t{1} << 16;
  try {
    par_chunks(
        std::span<std::uint8_t>(static_cast<std::uint8_t*>(data), bytes), SLICE,
        [](std::span<std::uint8_t> chunk, std::size_t, std::size_t) {
          if (!populate_pages(chunk.data(), chunk.size())) std::memset(chunk.data(), 0, chunk.size());
        },
        thread_limit);
  } catch (...) {
  }
}

// A zero-filled vector whose pages were first touched in parallel. The
// storage a reservation hands out may be written before the vector counts
// it; the vector's own zero-fill then runs over pages already in place.
template <class T>
std::vector<T> zeroed_buffer(std::size_t n) {
  std::vector<T> v;
  v.reserve(n);
  const std::size_t bytes = n * sizeof(T);
  advise_huge_pages(v.data(), bytes);
  if (bytes >= PARALLEL_TOUCH_BYTES) prefault_in_parallel(v.data(), bytes);
  v.resize(n);
  return v;
}

// Internal planes whose every element a stage's workers write: no zero-fill,
// so the first touch of each page happens in the workers, in parallel,
// rather than in one memset on the calling thread.
template <class T>
using ScratchPlane = std::vector<T, UninitAllocator<T>>;

// A plane every element of which the caller's workers will write.
template <class T>
ScratchPlane<T> scratch_plane(std::size_t n) {
  ScratchPlane<T> v;
  v.reserve(n);
  advise_huge_pages(v.data(), n * sizeof(T));
  v.resize(n);
  return v;
}

// A plane that one thread will fill in order: its pages are touched first
// by the workers, so that the filling thread finds them in place.
template <class T>
ScratchPlane<T> prefaulted_plane(std::size_t n) {
  ScratchPlane<T> v = scratch_plane<T>(n);
  if (n * sizeof(T) >= PARALLEL_TOUCH_BYTES) prefault_in_parallel(v.data(), n * sizeof(T));
  return v;
}

}  // namespace qm::raw
