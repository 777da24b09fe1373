#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace qm {
using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// An allocator that leaves elements made without a value uninitialised, for
// buffers whose every element is written right after they are sized: a
// picture-sized buffer is then not cleared only to be overwritten, and its
// pages are first touched by whoever writes them.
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

// Bytes that sizing does not zero-fill (large answers the producer writes whole).
using UnfilledBytes = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

// The same elements as a plain vector.
template <class T>
bool operator==(const std::vector<T, UninitAllocator<T>>& a, const std::vector<T>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace qm
