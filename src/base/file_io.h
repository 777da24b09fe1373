#pragma once
// Whole-file reads and writes with the system's error text as the message.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "base/bytes.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace qm {

// The largest file a command reads whole unless it sets its own bound.
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t{1} << 30;

// Reads from the descriptor's position to its end, but no more than
// `limit` + 1 bytes, so a caller can tell a file over its bound from one that
// fits; `size_hint` is the expected size (0 when unknown). Fails with the
// system's error text.
// A large file is better read into UnfilledBytes, which is not cleared first.
template <class Buffer = Bytes>
Result<Buffer> read_to_end(int fd, std::uint64_t limit, std::uint64_t size_hint = 0);
extern template Result<Bytes> read_to_end<Bytes>(int, std::uint64_t, std::uint64_t);
extern template Result<UnfilledBytes> read_to_end<UnfilledBytes>(int, std::uint64_t, std::uint64_t);

// Writes all bytes to the descriptor, resuming after interrupted or short
// writes; fails with the system's error text.
Status write_all(int fd, ByteSpan bytes);

// A regular file opened for reading, with its metadata as the open file
// sees it. The open never waits: a pipe without a writer would hold a
// blocking open() until one came. Fails with the system's error text (a
// folder gives "Is a directory (os error 21)") or with "not a regular file"
// for anything else (a pipe, a device, a socket).
struct OpenFile {
  UniqueFd fd;
  struct stat info {};
};
Result<OpenFile> open_regular_file(const std::filesystem::path& path);

// The whole file. Fails with the system's error text (a folder gives
// "Is a directory (os error 21)"), with "not a regular file" for anything
// else that is not one (a pipe would wait for a writer forever, a device
// may never end), and with a message naming the bound when the file holds
// more than `limit` bytes.
template <class Buffer = Bytes>
Result<Buffer> read_whole_file(const std::filesystem::path& path, std::uint64_t limit = kWholeFileLimit);
extern template Result<Bytes> read_whole_file<Bytes>(const std::filesystem::path&, std::uint64_t);
extern template Result<UnfilledBytes> read_whole_file<UnfilledBytes>(const std::filesystem::path&, std::uint64_t);

// Creates or truncates the file and writes all bytes; with `flush`, the data
// reaches the disk before this returns. On a failed write the file is removed,
// so no partial content stays under the name.
Status write_whole_file(const std::filesystem::path& path, ByteSpan bytes, bool flush);

// Makes a rename or a new name in the folder durable; errors are ignored,
// since the data itself has already been flushed.
void sync_folder(const std::filesystem::path& folder);

}  // namespace qm
