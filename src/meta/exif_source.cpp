/*
 * Serves ranged reads from memory or from a regular file. A file source keeps its first 64 KiB, so
 * a read that falls wholly inside them needs no system call; others go to pread, which leaves no
 * file position to share between calls.
 */
#include "meta/exif_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm {

namespace {
constexpr std::uint64_t kHeadSize = 64 * 1024;

bool inside(std::uint64_t size, std::uint64_t pos, std::uint64_t len) {
  // pos <= size is tested first so that size - pos cannot wrap; pos + len could.
  return pos <= size && len <= size - pos;
}
}  // namespace

bool MemorySource::read(std::uint64_t pos, std::uint64_t len, std::uint8_t* out) {
  if (!inside(bytes_.size(), pos, len)) return false;
  if (len) std::memcpy(out, bytes_.data() + pos, len);
  return true;
}

FileSource::FileSource(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG test then turns away.
  fd_.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd_) return;
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd_.reset();
    return;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  Bytes head(static_cast<std::size_t>(size_ < kHeadSize ? size_ : kHeadSize));
  if (!head.empty() && read(0, head.size(), head.data())) head_ = std::move(head);
}

bool FileSource::read(std::uint64_t pos, std::uint64_t len, std::uint8_t* out) {
  if (!fd_ || !inside(size_, pos, len)) return false;
  if (inside(head_.size(), pos, len)) {
    if (len) std::memcpy(out, head_.data() + pos, len);
    return true;
  }
  while (len > 0) {
    const ssize_t n = ::pread(fd_.get(), out, len, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    pos += static_cast<std::uint64_t>(n);
    len -= static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace qm
