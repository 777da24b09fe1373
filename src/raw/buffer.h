#pragma once
// Large zero-filled working buffers. A picture-sized buffer is asked to be
// backed by huge pages before it is first touched: filling hundreds of
// megabytes through 4 KiB page faults costs more than the stage's arithmetic.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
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
