#pragma once
// Whole-file reads and writes with the system's error text as the message.
#include <cstdint>
#include <filesystem>

#include "base/bytes.h"
#include "base/result.h"

namespace qm {

// The largest file a command reads whole unless it sets its own bound.
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t{1} << 30;

// The whole file. Fails with the system's error text (a folder gives
// "Is a directory (os error 21)"), with "not a regular file" for anything
// else that is not one (a pipe would wait for a writer forever, a device
// may never end), and with a message naming the bound when the file holds
// more than `limit` bytes.
Result<Bytes> read_whole_file(const std::filesystem::path& path, std::uint64_t limit = kWholeFileLimit);

// Creates or truncates the file and writes all bytes; with `flush`, the data
// reaches the disk before this returns. On a failed write the file is removed,
// so no partial content stays under the name.
Status write_whole_file(const std::filesystem::path& path, ByteSpan bytes, bool flush);

// Makes a rename or a new name in the folder durable; errors are ignored,
// since the data itself has already been flushed.
void sync_folder(const std::filesystem::path& folder);

}  // namespace qm
