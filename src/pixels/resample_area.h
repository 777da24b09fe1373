#pragma once
// Area-averaging resampling of 8-bit pictures and the fit-inside size rule
// used for thumbnails.
#include <cstdint>
#include <utility>
#include <vector>

#include "base/bytes.h"

namespace qm::pixels {

// The size a w x h picture takes when fitted inside edge x edge, keeping its
// aspect ratio; pictures smaller than the box are enlarged. Both sides >= 1.
std::pair<std::uint32_t, std::uint32_t> fit_inside(std::uint32_t w, std::uint32_t h,
                                                   std::uint32_t edge);

// Resamples interleaved 8-bit pixels (`channels` per pixel) from w x h to
// nw x nh. Each output pixel is the mean of the source area it covers, with
// partly covered source pixels weighted by the covered fraction; when
// enlarging, that area is smaller than one pixel and the nearest source
// pixels are blended the same way.
Bytes resample_area(ByteSpan src, std::uint32_t w, std::uint32_t h, std::uint32_t channels,
                    std::uint32_t nw, std::uint32_t nh);

// The same resampling fed one source row at a time, so that a large picture
// is reduced while it is decoded and never held whole; the result is exactly
// that of resample_area.
class AreaResampler {
 public:
  AreaResampler(std::uint32_t w, std::uint32_t h, std::uint32_t channels, std::uint32_t nw, std::uint32_t nh);

  // Source rows in order from the top, `channels` bytes per pixel.
  void push_row(const std::uint8_t* row);
  // The nw x nh result once all h rows were pushed.
  Bytes finish();

 private:
  // Weights of the source samples that one output sample covers on one axis.
  struct Span {
    std::uint32_t first = 0;
    std::vector<float> weights;  // normalised to sum 1
  };
  static std::vector<Span> spans(std::uint32_t n, std::uint32_t nn);

  std::uint32_t h_, ch_, nw_;
  std::vector<Span> xs_;
  // For every source row, the output rows it feeds and with what weight.
  std::vector<std::vector<std::pair<std::uint32_t, float>>> row_targets_;
  std::vector<float> line_;  // one source row reduced horizontally
  std::vector<float> acc_;   // nh output rows being summed
  std::uint32_t next_row_ = 0;
};

}  // namespace qm::pixels
