// Any bytes as a TIFF structure: every directory in the chain and every entry
// read every way the decoders read them.
#include <cstddef>
#include <cstdint>

#include "raw/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::raw;
  if (size < 8) return 0;
  const TiffView view{qm::ByteSpan(data, size), data[0] == 'I'};
  std::uint64_t offset = *view.u32(4);
  for (int depth = 0; depth < 8 && offset != 0; ++depth) {
    const auto ifd = read_ifd(view, offset);
    if (!ifd) break;
    for (const IfdEntry& e : ifd->entries) {
      (void)read_tag_values(view, e);
      (void)tag_reals(ifd->entries, view, e.tag);
      (void)tag_text(view.bytes, e);
      (void)first_tag_value(ifd->entries, view, e.tag);
    }
    (void)is_raw_ifd(view, ifd->entries);
    (void)offset_or_first_strip(std::nullopt, ifd->entries, view);
    offset = ifd->next_offset;
  }
  return 0;
}
