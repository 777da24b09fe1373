#pragma once
// Large working buffers. A picture-sized buffer is asked to be backed by huge
// pages before it is first touched, and its pages are first touched by
// several threads at once: filling hundreds of megabytes through 4 KiB page
// faults on one thread costs more than the stage's arithmetic.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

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

// Zeroes `bytes` bytes at `data` on the stage's worker threads, so that the
// kernel's page clearing is spread over them. Only ever a head start: every
// caller writes the range again, so when threads cannot start the pages are
// simply touched later, by the caller.
inline void zero_in_parallel(void* data, std::size_t bytes,
                             std::size_t thread_limit = stage_thread_limit()) noexcept {
  constexpr std::size_t SLICE = std::size_t{1} << 16;
  try {
    par_chunks(
        std::span<std::uint8_t>(static_cast<std::uint8_t*>(data), bytes), SLICE,
        [](std::span<std::uint8_t> chunk, std::size_t, std::size_t) { std::memset(chunk.data(), 0, chunk.size()); },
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
  if (bytes >= PARALLEL_TOUCH_BYTES) zero_in_parallel(v.data(), bytes);
  v.resize(n);
  return v;
}

// Allocator for internal planes whose every element a stage's workers write:
// no zero-fill, so the first touch of each page happens in the workers, in
// parallel, rather than in one memset on the calling thread.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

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
  if (n * sizeof(T) >= PARALLEL_TOUCH_BYTES) zero_in_parallel(v.data(), n * sizeof(T));
  return v;
}

}  // namespace qm::raw
