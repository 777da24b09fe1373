#pragma once
// Area-averaging resampling of 8-bit pictures and the fit-inside size rule
// used for thumbnails.
#include <cstdint>
#include <utility>

#include "base/bytes.h"

namespace qm::raw {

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

}  // namespace qm::raw
