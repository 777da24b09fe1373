// libFuzzer target: the preview finder and the orientation readers. A found
// preview must lie inside the input and start and end with its markers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "raw/preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qm::ByteSpan bytes(data, size);
  if (const auto p = qm::raw::find_embedded_jpeg(bytes)) {
    if (p->start + p->length > size || p->length < 4) std::abort();
    if (data[p->start] != 0xFF || data[p->start + 1] != 0xD8) std::abort();
    if (data[p->start + p->length - 2] != 0xFF || data[p->start + p->length - 1] != 0xD9) std::abort();
    if (p->width < 160) std::abort();
    (void)qm::raw::preview_exif_orientation(p->bytes_in(bytes));
  }
  (void)qm::raw::container_orientation(bytes);
  return 0;
}
