#pragma once
// Whole-file reads and writes with the system's error text as the message.
#include <filesystem>

#include "base/bytes.h"
#include "base/result.h"

namespace qm {

// The whole file. Fails with the system's error text (a folder gives
// "Is a directory (os error 21)").
Result<Bytes> read_whole_file(const std::filesystem::path& path);

// Creates or truncates the file and writes all bytes; with `flush`, the data
// reaches the disk before this returns. On a failed write the file is removed,
// so no partial content stays under the name.
Status write_whole_file(const std::filesystem::path& path, ByteSpan bytes, bool flush);

// Makes a rename or a new name in the folder durable; errors are ignored,
// since the data itself has already been flushed.
void sync_folder(const std::filesystem::path& folder);

}  // namespace qm
