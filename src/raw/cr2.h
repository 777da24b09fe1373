#pragma once
// Canon CR2: the lossless JPEG sensor stream with its vertical slices, levels
// measured from the samples, the model's colour matrix and the camera's own
// white balance.
#include <array>
#include <memory>
#include <new>
#include <utility>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "raw/develop.h"
#include "raw/tiff.h"

namespace qm::raw {

// Large working buffers whose every element a stage writes: allocating them
// without zero-filling lets the first touch (and the kernel's page clearing)
// happen in the worker threads instead of in one memset on the caller.
template <class T>
struct NoInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = NoInitAllocator<U>;
  };
  NoInitAllocator() = default;
  template <class U>
  NoInitAllocator(const NoInitAllocator<U>&) noexcept {}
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
using WorkBuffer = std::vector<T, NoInitAllocator<T>>;

Result<DevelopedImage> decode_cr2(const TiffView& view, const Ifd& ifd0);

struct ModelMatrix {
  std::array<double, 9> xyz_to_camera{};
  bool generic = false;
};
ModelMatrix matrix_for_model(std::string_view model);

// Inclusive sample rectangle of the reassembled raw image.
struct SensorArea {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct Cr2Levels {
  std::array<double, 4> black{};
  double white = 0;
};
Result<Cr2Levels> estimate_cr2_levels(std::span<const std::uint16_t> raw, std::uint32_t w, std::uint32_t h,
                                      const SensorArea& area, ByteSpan strip);

// Fails when the greens do not sit where the layout puts them.
Status check_bayer_layout(std::span<const float> plane, std::size_t w, std::size_t aw, std::size_t ah,
                          bool green_on_diagonal);

}  // namespace qm::raw
