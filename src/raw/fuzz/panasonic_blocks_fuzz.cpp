// libFuzzer target: the Panasonic block code on arbitrary data, single and
// block-parallel, for a width taken from the first two bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "raw/rw2_decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t w = 14 + (data[0] | (data[1] << 8)) % 4000;
  const qm::ByteSpan rest(data + 2, size - 2);
  // Enough rows for a few blocks, whatever the data length.
  const std::size_t n = w * (1 + (rest.size() / 8) % 64);
  std::vector<std::uint16_t> one(n), many(n);
  qm::raw::decode_panasonic_raw(rest, one, 0, w);
  if (w % 14 == 0) qm::raw::decode_panasonic_parallel(rest, many, w);
  return 0;
}
