#include "base/bytes.h"

#include <sys/mman.h>

namespace qm {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t whole_huge_pages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_large(std::size_t bytes) {
  const std::size_t span = whole_huge_pages(bytes);
  if (span < bytes) throw std::bad_array_new_length();
  void* p = ::operator new(span, std::align_val_t{kHugePage});
  // Only advice: where huge pages are off or none are free, the buffer is
  // made of ordinary pages as before.
  ::madvise(p, span, MADV_HUGEPAGE);
  return p;
}

void free_large(void* p) noexcept { ::operator delete(p, std::align_val_t{kHugePage}); }

}  // namespace qm
