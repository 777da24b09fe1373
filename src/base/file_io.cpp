/*
 * Reads and writes files through plain descriptors, turning each failed system call into a
 * message. A whole-file read opens the path, checks on the open descriptor that it is a regular
 * file, refuses a size over the bound and then reads to the end, checking the bound again on what
 * arrived. A whole-file write keeps the first error of writing, flushing and closing, and removes
 * the file if there was one.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "base/os_error.h"
#include "base/unique_fd.h"

namespace qm {
namespace {

std::string too_large(std::uint64_t limit) {
  return "The file is too large to read here (more than " + std::to_string(limit >> 20) + " MiB).";
}

}  // namespace

template <class Buffer>
Result<Buffer> read_to_end(int fd, std::uint64_t limit, std::uint64_t size_hint) {
  // One byte over the bound is enough to prove a file too large; UINT64_MAX stays as it is, since
  // adding one would wrap to 0. The buffer likewise starts one byte over the expected size: a
  // 5-byte file with hint 5 gets 6 bytes, so the read that reports the end needs no growth.
  const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  // Read to the end, which may lie past the expected size if the file grows
  // meanwhile, but never past the bound.
  Buffer out(static_cast<std::size_t>(std::min(size_hint, limit)) + 1);
  std::size_t got = 0;
  for (;;) {
    // With limit 2 and hint 0 the buffer grows from 1 to 2 to 3 bytes, which is the cap, and
    // reading stops there.
    if (got == out.size()) {
      if (out.size() >= cap) break;
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(out.size() * 2, cap)));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the tail that no read filled, which in an UnfilledBytes buffer holds indeterminate
  // values.
  out.resize(got);
  return out;
}

Status write_all(int fd, ByteSpan bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

Result<OpenFile> open_regular_file(const std::filesystem::path& path) {
  OpenFile file;
  // O_NOCTTY keeps a terminal opened by path from becoming the controlling terminal. The type is
  // checked after opening, on the descriptor, so a path replaced in between cannot swap the file
  // that was checked.
  file.fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.fd) return fail(last_os_error());
  if (::fstat(file.fd.get(), &file.info) != 0) return fail(last_os_error());
  // Opening a folder for reading succeeds, so its error has to be made here.
  if (S_ISDIR(file.info.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(file.info.st_mode)) return fail("not a regular file");
  return file;
}

// The template bodies are visible only in this file, so a further buffer type needs its own
// instantiation here or its callers will not link.
template Result<Bytes> read_to_end<Bytes>(int, std::uint64_t, std::uint64_t);
template Result<UnfilledBytes> read_to_end<UnfilledBytes>(int, std::uint64_t, std::uint64_t);

template <class Buffer>
Result<Buffer> read_whole_file(const std::filesystem::path& path, std::uint64_t limit) {
  QM_TRY_ASSIGN(const OpenFile file, open_regular_file(path));
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(file.info.st_size, 0));
  // Refuses before allocating for the size; the check after the read catches a file that grew past
  // the bound meanwhile.
  if (size > limit) return fail(too_large(limit));
  auto bytes = read_to_end<Buffer>(file.fd.get(), limit, size);
  if (bytes && bytes->size() > limit) return fail(too_large(limit));
  return bytes;
}

template Result<Bytes> read_whole_file<Bytes>(const std::filesystem::path&, std::uint64_t);
template Result<UnfilledBytes> read_whole_file<UnfilledBytes>(const std::filesystem::path&, std::uint64_t);

Status write_whole_file(const std::filesystem::path& path, ByteSpan bytes, bool flush) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(last_os_error());
  Status written = write_all(fd.get(), bytes);
  int err = 0;
  if (written && flush && ::fsync(fd.get()) != 0) err = errno;
  // Closes even after a failure, but the result counts only when nothing failed earlier, so the
  // first error is the one reported.
  if (const int close_err = fd.close(); written && err == 0) err = close_err;
  if (!written || err != 0) {
    ::unlink(path.c_str());
    return written ? fail(os_error_text(err)) : std::move(written).take_error();
  }
  return ok_status();
}

void sync_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which means the current folder.
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace qm
