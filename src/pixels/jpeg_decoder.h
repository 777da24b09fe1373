#pragma once
// Baseline and progressive JPEG to 8-bit rows through libjpeg-turbo: one
// decoder whose callers choose how greyscale and CMYK files come out, how
// strictly a cut-off file is judged, and the memory it may use.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace qm::pixels {

enum class JpegColour : std::uint8_t { Grey, Rgb, Cmyk };

// How four-ink (CMYK, YCCK) samples become RGB: R = C * K / 255 and so on
// over values where 255 means no ink.
enum class CmykRule : std::uint8_t {
  // Inverted inks only where the file carries Adobe's marker (Adobe's
  // writers invert them), plain inks otherwise; quotients rounded.
  AdobeMarkerRounded,
  // Always read as Adobe's inverted inks; quotients truncated. Cameras'
  // embedded previews are decoded this way.
  InvertedTruncated,
};

struct JpegHeader {
  std::uint32_t width = 0;   // as stored
  std::uint32_t height = 0;  // as stored
  JpegColour colour = JpegColour::Rgb;
  // What a multi-scan (progressive) file holds in DCT coefficients until its
  // last scan; 0 for a single-scan file.
  std::uint64_t coefficient_bytes = 0;
  // Set by the header check to decode at 1/2, 1/4 or 1/8 of the size.
  unsigned scale_denom = 1;
  // Filled once decoding starts: the size and samples per pixel of the rows.
  std::uint32_t output_width = 0;
  std::uint32_t output_height = 0;
  std::uint32_t channels = 0;
};

struct JpegDecodeOptions {
  // Greyscale files as one channel; otherwise every file gives RGB rows.
  bool keep_grey = false;
  CmykRule cmyk = CmykRule::AdobeMarkerRounded;
  // libjpeg only warns when the data ends early and pads the picture with
  // grey; when strict, a cut-off file fails instead.
  bool strict_end = true;
  // libjpeg's own bound on the memory it allocates; 0 for its default.
  std::uint64_t memory_limit = 0;
  // Looks at the header before any pixel is decoded; a message refuses the
  // decode with that message. It may set header.scale_denom.
  std::function<std::optional<std::string>(JpegHeader& header)> check_header;
};

// Each decoded row in order from the top: output_width * channels bytes.
using JpegRowSink = std::function<void(const std::uint8_t* row, std::uint32_t y, const JpegHeader& header)>;

// The header alone; fails with libjpeg's message.
Result<JpegHeader> read_jpeg_header(ByteSpan data, const JpegDecodeOptions& options = {});

// Decodes the rows to the sink and answers the header; fails with libjpeg's
// message or the header check's.
Result<JpegHeader> decode_jpeg_rows(ByteSpan data, const JpegDecodeOptions& options, const JpegRowSink& sink);

}  // namespace qm::pixels
