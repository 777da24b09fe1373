// Any bytes as a file whose EXIF is read: every container, every field's
// display text and value lookups.
#include <cstddef>
#include <cstdint>

#include "meta/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto exif = qm::exif_from_bytes(qm::ByteSpan(data, size));
  if (!exif) return 0;
  for (const qm::ExifField& f : exif->fields) {
    (void)qm::exif_display(f);
    (void)qm::exif_first_uint(f);
    (void)qm::exif_first_rational(f);
  }
  return 0;
}
