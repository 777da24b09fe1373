// libFuzzer target: whole files through the RW2 decoder.
#include <cstddef>
#include <cstdint>

#include "raw/fuzz/decode_either_way.h"
#include "raw/rw2.h"
#include "raw/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qm::ByteSpan bytes(data, size);
  // The first directory's offset is read unchecked from bytes 4 to 7, so shorter inputs must leave
  // here. The view's `true` selects little-endian reading, whatever the input's first bytes say.
  if (size < 8) return 0;
  qm::raw::TiffView view{bytes, true};
  const auto ifd0 = qm::raw::read_ifd(view, view.u32_unchecked(4));
  if (!ifd0) return 0;
  qm::raw::fuzzing::decode_either_way(
      size, [&](qm::raw::PixelTarget target) { return qm::raw::decode_rw2(view, *ifd0, target); });
  return 0;
}
