// Any bytes as a DNG file, through the same header checks the loader makes.
#include <cstddef>
#include <cstdint>

#include "raw/dng.h"
#include "raw/fuzz/decode_either_way.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::raw;
  if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) return 0;
  const TiffView view{qm::ByteSpan(data, size), data[0] == 'I'};
  const auto ifd0 = read_ifd(view, *view.u32(4));
  if (!ifd0) return 0;
  fuzzing::decode_either_way(size, [&](PixelTarget target) { return decode_dng(view, *ifd0, target); });
  return 0;
}
