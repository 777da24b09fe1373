#pragma once
// Large zero-filled working buffers. A picture-sized buffer is asked to be
// backed by huge pages before it is first touched: filling hundreds of
// megabytes through 4 KiB page faults costs more than the stage's arithmetic.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace qm::raw {

template <class T>
std::vector<T> zeroed_buffer(std::size_t n) {
  std::vector<T> v;
  v.reserve(n);
  constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
  const std::size_t bytes = n * sizeof(T);
  if (bytes >= 2 * HUGE_PAGE) {
    const auto start = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + bytes) & ~(HUGE_PAGE - 1);
    // Advice only: when the system says no, the buffer simply uses small pages.
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  v.resize(n);
  return v;
}

}  // namespace qm::raw

namespace qm::raw {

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
  v.resize(n);
  return v;
}

}  // namespace qm::raw
