// WebP through libwebp; an animation gives its first frame on the full canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "image/decoders.h"

namespace qm::image {

namespace {

// Both callers check for VP8_STATUS_OK first; here it would fall to the default text, as would any
// status without its own case.
std::string status_text(VP8StatusCode code) {
  switch (code) {
    case VP8_STATUS_OUT_OF_MEMORY: return "WebP decoder ran out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid WebP decoding parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
    case VP8_STATUS_SUSPENDED: return "WebP decoding suspended";
    case VP8_STATUS_USER_ABORT: return "WebP decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP file is truncated";
    default: return "WebP decoding failed";
  }
}

// Expects run to have checked the budget already, since nothing here limits the canvas. The size
// in pic is overwritten with the canvas size, which the copied frame has.
Result<Picture> first_frame(ByteSpan data, Picture pic) {
  WebPAnimDecoderOptions opts;
  if (!WebPAnimDecoderOptionsInit(&opts)) return fail("WebP decoding failed");
  opts.color_mode = MODE_RGBA;
  opts.use_threads = 0;
  const WebPData wd{data.data(), data.size()};
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&wd, &opts);
  if (!dec) return fail("WebP animation cannot be read");
  WebPAnimInfo info;
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  // The first GetNext gives the first frame already composed on the canvas. The timestamp is
  // needed only for the call.
  const bool ok = WebPAnimDecoderGetInfo(dec, &info) && WebPAnimDecoderGetNext(dec, &frame, &timestamp);
  if (ok) {
    pic.width = info.canvas_width;
    pic.height = info.canvas_height;
    pic.channels = 4;
    // frame points into memory the decoder owns, so the pixels are copied out before
    // WebPAnimDecoderDelete frees it.
    pic.data.assign(frame, frame + std::size_t(pic.width) * pic.height * 4);
  }
  WebPAnimDecoderDelete(dec);
  if (!ok) return fail("WebP animation frame cannot be decoded");
  return pic;
}

Result<Picture> run(ByteSpan data, bool header_only) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
  if (status != VP8_STATUS_OK) return fail(status_text(status));
  Picture pic;
  pic.width = static_cast<std::uint32_t>(features.width);
  pic.height = static_cast<std::uint32_t>(features.height);
  // Header calls stop before the budget check, so a picture too large to decode still reports its
  // size; channels and data stay unset.
  if (header_only) return pic;
  pic.channels = features.has_alpha || features.has_animation ? 4 : 3;
  // An animation is composed on two canvases of its own before the copy.
  const std::uint32_t held = features.has_animation ? 3 * pic.channels : 2 * pic.channels;
  // held is bytes per pixel in memory at once: 6 for an opaque still, 8 for one with alpha, 12 for
  // an animation.
  if (!fits_budget(pic.width, pic.height, held, 1)) return fail(budget_message());
  if (features.has_animation) return first_frame(data, pic);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail("WebP decoding failed");
  pic.data.resize(std::size_t(pic.width) * pic.height * pic.channels);
  config.output.colorspace = pic.channels == 4 ? MODE_RGBA : MODE_RGB;
  // libwebp writes straight into pic.data, which must not be resized until WebPDecode returns.
  // WebPFreeDecBuffer leaves external memory alone, so the pixels survive it.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pic.data.data();
  // The stride is in bytes: an RGB row 100 pixels wide takes 300, with no padding.
  config.output.u.RGBA.stride = static_cast<int>(pic.width * pic.channels);
  config.output.u.RGBA.size = pic.data.size();
  const VP8StatusCode decoded = WebPDecode(data.data(), data.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (decoded != VP8_STATUS_OK) return fail(status_text(decoded));
  return pic;
}

}  // namespace

Result<Picture> decode_webp(ByteSpan data) { return run(data, false); }

Result<ImageHeader> webp_header(ByteSpan data) {
  auto r = run(data, true);
  if (!r) return std::move(r).take_error();
  return ImageHeader{r->width, r->height};
}

}  // namespace qm::image
