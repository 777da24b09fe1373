#pragma once
// Puts an export's metadata into an already encoded JPEG without touching the
// compressed picture: EXIF and ICC segments are replaced, the rest is kept.
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "meta/exif.h"

namespace qm {

// The new file: SOI, the JFIF segment, a new EXIF segment built from
// `fields` (left out when its TIFF block exceeds 65,527 bytes), the profile
// as ICC segments, the other kept APPn and comment segments in their order,
// then the rest of the input byte for byte. Fails with "not a JPEG",
// "truncated JPEG" (also for a segment length below 2) or the EXIF writer's
// message.
Result<Bytes> rewrite_jpeg_metadata(ByteSpan jpeg, const std::vector<ExifField>& fields, ByteSpan profile);

}  // namespace qm
