#pragma once
// The byte commands: their parameters travel in "x-" request headers and
// their payload is the request body or a finished upload. Each reads its
// headers in a fixed order (the first failure is the answer), then takes
// the payload and hands plain values to the writer below.
#include "base/result.h"
#include "command/request.h"
#include "command/uploads.h"

namespace qm::cmd {

Result<Json> write_file(Request& request, Uploads& uploads);    // x-path
Result<Json> write_tiff(Request& request, Uploads& uploads);    // x-path, x-width, x-height
Result<Json> write_export(Request& request, Uploads& uploads);  // x-path, x-format, x-kind, x-meta, x-width,
                                                                // x-height, optional x-source and x-quality
Result<Json> matte_put(Request& request, Uploads& uploads);     // x-key

}  // namespace qm::cmd
