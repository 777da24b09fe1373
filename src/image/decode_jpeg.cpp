// JPEG through the shared libjpeg-turbo decoder: greyscale kept as one
// channel, CMYK by Adobe's marker, a cut-off file refused, and every buffer
// held to the decode budget.
#include <cstring>

#include "image/decoders.h"
#include "pixels/jpeg_decoder.h"

namespace qm::image {

namespace {

pixels::JpegDecodeOptions options() {
  pixels::JpegDecodeOptions o;
  o.cmyk = pixels::CmykRule::AdobeMarkerRounded;
  o.strict_end = true;
  o.memory_limit = kDecodeBudget;
  return o;
}

}  // namespace

Result<Picture> decode_jpeg(ByteSpan data) {
  if (data.empty()) return fail("Empty input file");
  Picture pic;
  pixels::JpegDecodeOptions o = options();
  o.keep_grey = true;
  o.check_header = [&](pixels::JpegHeader& h) -> std::optional<std::string> {
    const bool cmyk = h.colour == pixels::JpegColour::Cmyk;
    // A progressive file keeps every DCT coefficient until its last scan:
    // the budget is checked on that before libjpeg allocates it.
    const std::uint64_t samples = std::uint64_t(h.width) * h.height * (h.channels + (cmyk ? 4 : 0));
    if (samples + h.coefficient_bytes > kDecodeBudget) return budget_message();
    pic.width = h.width;
    pic.height = h.height;
    pic.channels = h.channels;
    pic.data.resize(std::size_t(h.width) * h.height * h.channels);
    return std::nullopt;
  };
  QM_TRY(pixels::decode_jpeg_rows(data, o, [&](const std::uint8_t* row, std::uint32_t y, const pixels::JpegHeader& h) {
    const std::size_t row_bytes = std::size_t(h.output_width) * h.channels;
    std::memcpy(pic.data.data() + std::size_t(y) * row_bytes, row, row_bytes);
  }));
  return pic;
}

Status decode_jpeg_rgb_rows(ByteSpan data, const RgbRowSink& sink) {
  if (data.empty()) return fail("Empty input file");
  pixels::JpegDecodeOptions o = options();
  // Rows are streamed, so only the coefficients of a multi-scan file and
  // the row buffers are held.
  o.check_header = [](pixels::JpegHeader& h) -> std::optional<std::string> {
    if (h.coefficient_bytes > kDecodeBudget) return budget_message();
    return std::nullopt;
  };
  QM_TRY(pixels::decode_jpeg_rows(data, o, [&](const std::uint8_t* row, std::uint32_t, const pixels::JpegHeader&) {
    sink(row);
  }));
  return ok_status();
}

Result<ImageHeader> jpeg_header(ByteSpan data) {
  if (data.empty()) return fail("Empty input file");
  QM_TRY_ASSIGN(const pixels::JpegHeader header, pixels::read_jpeg_header(data, options()));
  return ImageHeader{header.width, header.height};
}

}  // namespace qm::image
