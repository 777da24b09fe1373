#include "files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/os_error.h"

namespace qm {
namespace {

// Closes the descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the error close() may carry for delayed writes.
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

std::string too_large(std::uint64_t limit) {
  return "The file is too large to read here (more than " + std::to_string(limit >> 20) + " MiB).";
}

Result<Bytes> read_whole_file(const std::filesystem::path& path, std::uint64_t limit) {
  // Opened without waiting, so a pipe without a writer cannot hold the read
  // up before it is looked at.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return fail(last_os_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(last_os_error());
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  if (size > limit) return fail(too_large(limit));
  // Read to the end, which may lie past the size seen above if the file grows
  // meanwhile, but never past the bound.
  Bytes out(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > limit) return fail(too_large(limit));
      out.resize(std::min<std::uint64_t>(out.size() * 2, limit == UINT64_MAX ? limit : limit + 1));
    }
    const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

Status write_whole_file(const std::filesystem::path& path, ByteSpan bytes, bool flush) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(last_os_error());
  int err = 0;
  std::size_t done = 0;
  while (done < bytes.size() && err == 0) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) err = errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (err == 0 && flush && ::fsync(fd.get()) != 0) err = errno;
  if (const int close_err = fd.close(); err == 0) err = close_err;
  if (err != 0) {
    ::unlink(path.c_str());
    return fail(os_error_text(err));
  }
  return ok_status();
}

void sync_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace qm
