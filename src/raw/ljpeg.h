#pragma once
// Decoder for lossless (process 14, SOF3) Huffman-coded JPEG streams as CR2
// and DNG files store their sensor data: one frame, one interleaved scan over
// every component, no subsampling, predictors 1..7, point transform, restarts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "raw/buffer.h"

namespace qm::raw {

struct LjpegImage {
  // `height` rows of `width` pixels, each pixel its components in scan order.
  ScratchPlane<std::uint16_t> samples;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 0;
};

inline constexpr std::uint64_t LJPEG_MAX_SAMPLES = 400'000'000;

// JPEG markers: the 0xFF prefix and the code after it. In entropy-coded data a
// 0xFF data byte is followed by Stuffing; any other byte there is a marker.
namespace jpeg_marker {
inline constexpr std::uint8_t Prefix = 0xFF;
inline constexpr std::uint8_t Stuffing = 0x00;
inline constexpr std::uint8_t Sof0 = 0xC0;  // baseline
inline constexpr std::uint8_t Sof1 = 0xC1;  // extended sequential
inline constexpr std::uint8_t Sof2 = 0xC2;  // progressive
inline constexpr std::uint8_t Sof3 = 0xC3;  // lossless: the only frame decoded here
inline constexpr std::uint8_t Dht = 0xC4;   // Huffman tables
inline constexpr std::uint8_t Rst0 = 0xD0;  // restart markers RST0..RST7
inline constexpr std::uint8_t Rst7 = 0xD7;
inline constexpr std::uint8_t Soi = 0xD8;   // start of image
inline constexpr std::uint8_t Eoi = 0xD9;   // end of image
inline constexpr std::uint8_t Sos = 0xDA;   // start of scan
inline constexpr std::uint8_t Dri = 0xDD;   // restart interval
}  // namespace jpeg_marker

// Where a SOF3 header's sample precision lies from its marker's first byte:
// after the marker and the header's 16-bit length.
inline constexpr std::size_t SOF3_PRECISION_AT = 4;
// Containers look for the frame header only in the stream's first bytes: it
// comes right after the tables.
inline constexpr std::size_t SOF3_SEARCH_BYTES = 4096;

Result<LjpegImage> decode_lossless_jpeg(ByteSpan bytes);
// The same, refusing a frame of more than `max_samples` samples with the size
// message: a container that knows how many samples a stream can fill uses it
// so that a small tile cannot make it decode a huge frame.
Result<LjpegImage> decode_lossless_jpeg(ByteSpan bytes, std::uint64_t max_samples);

// How a decode on several threads went: the pieces the stream was cut into,
// and how many of them the joining thread decoded again itself because its
// own decode never fell into step. All zero when the stream was decoded on
// one thread.
struct LjpegSplitReport {
  std::size_t pieces = 0;
  std::size_t taken_over = 0;
};

// Where a decode hands its rows instead of keeping the picture: told the
// frame first (a failure ends the decode with it), then given each finished
// row, width * components samples, in order unless `any_order` allows
// otherwise. For a container that stores the rows elsewhere than the
// stream's order, without a second picture.
struct LjpegRows {
  std::function<Status(std::uint32_t width, std::uint32_t height, std::uint32_t components)> frame;
  std::function<void(std::size_t y, const std::uint16_t* samples)> row;
  // `row` may be called from several threads at once, rows in any order: a
  // long stream is then decoded on several threads.
  bool any_order = false;
  // Where the decode tells how it went, when given (tests and benchmarks).
  LjpegSplitReport* report = nullptr;
};
Status decode_lossless_jpeg_rows(ByteSpan bytes, std::uint64_t max_samples, LjpegRows& rows);

// Huffman lookup tables kept for the streams of one picture. Each tile of a
// DNG is a stream of its own with its own DHT segment, nearly always the same
// one, and building a lookup table costs more than decoding a small tile: one
// instance, shared by the threads that decode a picture's tiles, builds each
// distinct table once.
class LjpegTables {
 public:
  LjpegTables();
  ~LjpegTables();
  LjpegTables(const LjpegTables&) = delete;
  LjpegTables& operator=(const LjpegTables&) = delete;

  struct Cache;
  Cache& cache() { return *cache_; }

 private:
  std::unique_ptr<Cache> cache_;
};

// The same decode into `out`, reusing the storage its samples already hold (a
// thread decoding tile after tile keeps one), with its tables from `tables`.
// On failure `out` holds nothing of use.
Status decode_lossless_jpeg_into(ByteSpan bytes, std::uint64_t max_samples, LjpegTables& tables, LjpegImage& out);

// The sample precision (clamped to 8..16) of the first SOF3 header whose
// marker starts within the first SOF3_SEARCH_BYTES bytes.
std::optional<std::uint32_t> sof3_precision(ByteSpan bytes);

// The message the CR2 decoder reports for a subsampled (sRAW/mRAW) stream.
std::string sraw_message(const std::string& message);

}  // namespace qm::raw
