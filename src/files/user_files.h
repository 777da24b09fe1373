#pragma once
// Bytes or pixels from the front end saved for the user under a name that
// replaces nothing: the folder is created, and a taken name moves on to its
// first free numbered variant.
#include <cstdint>
#include <filesystem>

#include "base/bytes.h"
#include "base/result.h"

namespace qm {

// Writes the bytes as they stand and answers the path written.
Result<std::filesystem::path> save_bytes_file(const std::filesystem::path& wanted, ByteSpan bytes);

// Writes width × height RGBA pixels, alpha dropped, as TIFF or PNG by the
// name's extension, and answers the path written. Refuses a payload of any
// other size ("pixel size mismatch"), an unknown extension and an empty
// picture before any folder is created.
Result<std::filesystem::path> save_rgba_picture(const std::filesystem::path& wanted, std::uint32_t width,
                                                std::uint32_t height, ByteSpan rgba);

}  // namespace qm
