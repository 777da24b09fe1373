#pragma once
// One lossless JPEG scan decoded on several threads, although its entropy
// stream has no restart markers to cut it at: each thread decodes the
// differences from a guessed start in its own piece of the bytes, and the
// pieces are joined where the true decode, carried on from the piece before,
// reaches a code that the guess also started at (Huffman codes fall back into
// step within a few codes). From there on both read the same bits with the
// same tables, so the joined differences are exactly the one-thread decode's.
// Then the rows are rebuilt from the differences, many at once.
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "raw/ljpeg.h"
#include "raw/ljpeg_bits.h"

namespace qm::raw {

struct SplitScan {
  ByteSpan data;
  std::size_t start = 0;  // the first entropy-coded byte
  std::uint32_t width = 0, height = 0, components = 0;
  std::uint32_t precision = 0;
  int point_transform = 0;
  // The table of each scan component (the first `components` are used).
  std::array<const ljpeg_detail::HuffTable*, 4> tables{};
};

// Scans smaller than this are decoded on one thread: starting the threads
// would cost more than they save.
inline constexpr std::uint64_t SPLIT_MIN_SAMPLES = std::uint64_t{1} << 20;

// Decodes a scan with predictor 1 and no restart interval, handing every row
// to `rows.row` (from several threads at once, in no order; shifted by the
// point transform) and returning true. Returns false, having handed out no
// row, whenever the pieces cannot be joined or a code is not in its table
// before the last sample (a damaged stream): the one-thread decoder then
// decodes the scan and reports what it finds. `threads` pieces (at most 16).
bool decode_scan_split(const SplitScan& scan, LjpegRows& rows, std::size_t threads);

}  // namespace qm::raw
