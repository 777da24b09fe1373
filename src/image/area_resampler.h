#pragma once
// Area-averaging resampling fed one source row at a time, so that a large
// picture is reduced while it is decoded and never held whole. Each output
// pixel is the mean of the source area it covers, partly covered source
// pixels weighted by the covered fraction; when enlarging, a one-pixel
// window centred on the output sample is blended the same way. The spans
// are those of the RAW thumbnails' resampler, so both routes look alike.
#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace qm::image {

class AreaResampler {
 public:
  AreaResampler(std::uint32_t w, std::uint32_t h, std::uint32_t channels, std::uint32_t nw, std::uint32_t nh);

  // Source rows in order from the top, `channels` bytes per pixel.
  void push_row(const std::uint8_t* row);
  // The nw x nh result once all h rows were pushed.
  Bytes finish();

 private:
  struct Span {
    std::uint32_t first = 0;
    std::vector<float> weights;
  };
  static std::vector<Span> spans(std::uint32_t n, std::uint32_t nn);

  std::uint32_t w_, h_, ch_, nw_, nh_;
  std::vector<Span> xs_;
  // For every source row, the output rows it feeds and with what weight.
  std::vector<std::vector<std::pair<std::uint32_t, float>>> row_targets_;
  std::vector<float> line_;  // one source row reduced horizontally
  std::vector<float> acc_;   // nh output rows being summed
  std::uint32_t next_row_ = 0;
};

}  // namespace qm::image
