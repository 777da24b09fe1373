#pragma once
// RAW loading: reading the file, the single-entry decode cache, the
// downscale to half-float RGBA and the binary reply the front end and the
// "--raw-dump" tool receive. Files whose sensor data cannot be decoded are
// answered with their largest embedded JPEG preview.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "raw/buffer.h"
#include "raw/develop.h"

namespace qm::raw {

// One developed full-resolution picture, shared read-only between the cache
// and every reader.
struct DecodedRaw {
  std::optional<FrameRect> camera_frame;
  HalfPixels pixels;  // half floats, RGB interleaved
  std::optional<LensRecord> lens;
  std::size_t width = 0;
  std::size_t height = 0;
  bool generic_profile = false;
  bool handed_out = false;  // the pixels went to a row sink as they were made; none are held
};
using SharedRaw = std::shared_ptr<const DecodedRaw>;

enum class RawFormat { Cr2, Rw2, Dng };
RawFormat raw_format_of(ByteSpan bytes);

// A whole file and the last-write time of the file that was read (taken from
// the open file before reading, so that a file replaced during the read is
// never remembered under its new time).
struct RawFile {
  ScratchPlane<std::uint8_t> bytes;  // never zero-filled: the reads fill what is kept
  std::optional<std::int64_t> stamp;  // nanoseconds since the epoch
};
Result<RawFile> read_raw_file(const std::string& path);

// Cached sensor decoding: a hit needs the same path bytes and the same stamp
// (or both stamps absent). Failures are never cached.
Result<SharedRaw> decode_raw_sensor(const std::string& path, const RawFile& file);

// The decode without the cache: TIFF checks, then the format's decoder.
// With `rows`, a picture that can be is handed to it row by row instead of
// kept (see PixelTarget).
Result<DecodedRaw> decode_sensor_uncached(ByteSpan bytes, const HalfRowSink* rows = nullptr);

struct Rgba16f {
  std::uint32_t width = 0, height = 0;
  Bytes payload;  // 8 bytes per pixel: R, G, B, A halves, little-endian
};
// Integer-factor box mean to fit max_edge (0: full size; never enlarges).
Rgba16f downscale_to_rgba16f(const DecodedRaw& decoded, std::uint64_t max_edge);
// The output size downscale_to_rgba16f gives.
std::pair<std::uint32_t, std::uint32_t> downscaled_size(std::size_t w, std::size_t h, std::uint64_t max_edge);

inline constexpr std::size_t RAW_REPLY_HEADER = 64;
inline constexpr std::uint32_t RAW_KIND_PREVIEW = 0;
inline constexpr std::uint32_t RAW_KIND_SENSOR = 1;

// header: kind, width, height, turn, full_width, full_height.
Bytes pack_raw_reply(const std::array<std::uint32_t, 6>& header, const std::optional<LensRecord>& lens,
                     const std::optional<FrameRect>& frame, ByteSpan payload);

// The whole road: read, decode (or fall back to the preview), downscale, pack.
// Unexpected failures inside a stage (a worker that cannot start or fails)
// are thrown; the command and the tools turn them into their own failure.
Result<Bytes> load_raw_reply(const std::string& path, std::uint64_t max_edge);

// The same reply in storage that is never zero-filled first: the header and
// the downscale write every byte, so the command and the "--raw-dump" tool
// skip clearing hundreds of megabytes.
using RawReplyBuffer = UnfilledBytes;
Result<RawReplyBuffer> load_raw_reply_unfilled(const std::string& path, std::uint64_t max_edge);

// A piece of a reply and where it goes: its first byte's offset in the reply.
using ReplyPieceSink = std::function<Status(std::uint64_t offset, ByteSpan bytes)>;

// The same reply handed to `sink` in pieces that cover it exactly once, from
// several threads at once and in no order, the 64-byte header last: a caller
// that only writes the reply out never holds it whole. At full size
// (max_edge 0) a picture that is not in the cache is decoded without it: a
// mosaic is handed out a band of rows at a time as it is developed, so the
// picture is never held whole either (other layouts are developed whole first).
// Nothing is handed out when the file cannot be read or decoded; once pieces
// have gone out, a failure (a failing sink, or a stage that fails
// unexpectedly) leaves them to be thrown away. A failing sink ends it with
// its error.
Status stream_raw_reply(const std::string& path, std::uint64_t max_edge, const ReplyPieceSink& sink);


}  // namespace qm::raw
