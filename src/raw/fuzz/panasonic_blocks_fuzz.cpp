// libFuzzer target: the Panasonic block code on arbitrary data, single and
// parallel, for a width and a split taken from the first bytes; the parallel
// decode must equal the single-threaded one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "raw/rw2_decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint32_t w = 1 + (data[0] | (data[1] << 8)) % 4000;
  const qm::raw::PanasonicSplit split{1 + data[2] % 4u, 1 + data[2] / 4u};
  const qm::ByteSpan rest(data + 3, size - 3);
  // Enough rows for a few blocks, whatever the data length.
  const std::size_t n = w * (1 + (rest.size() / 8) % 64);
  std::vector<std::uint16_t> one(n), many(n);
  qm::raw::decode_panasonic_raw(rest, one, 0, w);
  qm::raw::decode_panasonic_parallel(rest, many, w, split);
  if (many != one) std::abort();
  return 0;
}
