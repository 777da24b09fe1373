#pragma once
// DNG decoding: picks the full-resolution raw directory, unpacks its strips
// or tiles (uncompressed or lossless JPEG), linearises and normalises the
// active area, demosaics CFA data, applies the default crop, and develops the
// result through the shared stages.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "raw/buffer.h"
#include "raw/camera_colour.h"
#include "raw/develop.h"
#include "raw/ljpeg.h"
#include "raw/tiff.h"

namespace qm::raw {

inline constexpr std::uint64_t DNG_MAX_PIXELS = 250'000'000;

Result<DevelopedImage> decode_dng(const TiffView& view, const Ifd& ifd0, PixelTarget target = PixelForm::Float);

// The unpacked, linearised sensor samples of the chosen raw directory, before
// black and white levels: the first half of decode_dng.
struct DngSensor {
  ScratchPlane<std::uint16_t> samples;  // width * height * samples_per_pixel
  std::size_t width = 0, height = 0, samples_per_pixel = 1;
  std::uint32_t bits = 16;
  bool linear_raw = false;
  Ifd raw;
};
Result<DngSensor> read_dng_sensor(const TiffView& view, const Ifd& ifd0);

struct UnpackedTile {
  ScratchPlane<std::uint16_t> samples;
  std::size_t row_samples = 0;
  std::size_t rows = 0;
};

// One strip or tile: `tile` is its bytes, `file_offset` their position in the
// view (16-bit samples are read in the file's byte order).
Result<UnpackedTile> unpack_dng_tile(ByteSpan tile, const TiffView& view, std::uint32_t compression,
                                     std::uint32_t bits_per_sample, std::size_t row_samples, std::size_t rows,
                                     std::uint64_t file_offset);
// The same into `out`, whose storage a thread unpacking tile after tile
// reuses; lossless JPEG tiles take their Huffman tables from `tables`, which
// all tiles of the picture share. On failure `out` holds nothing of use.
Status unpack_dng_tile_into(ByteSpan tile, const TiffView& view, std::uint32_t compression,
                            std::uint32_t bits_per_sample, std::size_t row_samples, std::size_t rows,
                            LjpegTables& tables, UnpackedTile& out);

// Every sample v becomes table[min(v, n - 1)] (low 16 bits); an empty table changes nothing.
void linearize(std::span<std::uint16_t> samples, std::span<const std::uint32_t> table);

std::vector<float> dng_white_levels(std::span<const double> white_level, std::size_t samples_per_pixel,
                                    std::uint32_t bits_per_sample);

}  // namespace qm::raw
