#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {
using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// The bytes read as characters where they lie, without a copy.
inline std::string_view text_view(ByteSpan bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// From this size a buffer is laid out in whole huge pages where the system
// allows it: a picture or a catalog of tens of megabytes then costs tens of
// page faults instead of tens of thousands, which on a virtual machine are
// most of the time taken to fill it.
inline constexpr std::size_t kLargeBuffer = std::size_t{4} << 20;
void* allocate_large(std::size_t bytes);
void free_large(void* p) noexcept;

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
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) < kLargeBuffer) return std::allocator<T>::allocate(n);
    return static_cast<T*>(allocate_large(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargeBuffer) return std::allocator<T>::deallocate(p, n);
    free_large(p);
  }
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
