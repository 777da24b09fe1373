#include "files/written_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/os_error.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "base/utf8_text.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// The folder a path's variants and temporary file live in: its parent, or
// the current folder for an empty path.
fs::path folder_of(const fs::path& path) {
  if (path.empty()) return ".";
  return path.parent_path();
}

// The creation mode an ordinary new file would get: 0666 less the umask.
// Read from /proc because umask() can only be read by changing it, which
// would race with other threads creating files.
mode_t new_file_mode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 0644;
}

// Copies the finished temporary file to a name created exclusively, for file
// systems that support neither no-replace renames nor hard links.
int copy_to_new_name(const fs::path& temp, const fs::path& target) {
  // Our own finished file, as large as the export that made it.
  auto bytes = read_whole_file(temp, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return EIO;
  if (!UniqueFd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode()))) return errno;
  if (auto written = write_whole_file(target, *bytes, true); !written) {
    return EIO;  // write_whole_file has removed the partial file
  }
  ::unlink(temp.c_str());
  return 0;
}

// Gives the temporary file the target name unless something is there already
// (EEXIST); a dangling symbolic link at the name counts as something.
int claim_name(const fs::path& temp, const fs::path& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  if (::link(temp.c_str(), target.c_str()) == 0) {
    ::unlink(temp.c_str());
    return 0;
  }
  err = errno;
  if (err != EPERM && err != ENOTSUP && err != ENOSYS) return err;
  return copy_to_new_name(temp, target);
}

// Temporary files of ours: this prefix and the six characters mkstemp picks.
constexpr std::string_view kTempPrefix = ".qm-write-";
constexpr std::size_t kTempRandom = 6;

// A temporary file whose writer holds no lock on it and that has not been
// written to for this long was left by a write that never finished (the
// process was killed or crashed). The age covers the moment between its
// creation and the lock, and writers on file systems without locks.
constexpr std::chrono::seconds kStaleAfter{10 * 60};

bool is_our_temporary_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempRandom || !name.starts_with(kTempPrefix)) return false;
  for (const char c : name.substr(kTempPrefix.size())) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

// Removes the folder's stale temporary files of our own naming. Only regular
// files of this user, untouched for kStaleAfter and not locked by a writer
// (of this process or another) are removed; errors are ignored.
void remove_stale_temporaries(const fs::path& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_our_temporary_name(entry->d_name)) continue;
    const UniqueFd fd(::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) continue;
    struct stat st {};
    const bool stale = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                       now - std::chrono::seconds(st.st_mtim.tv_sec) > kStaleAfter;
    // The lock stays ours until the name is gone, so no writer can take
    // the file up in between.
    if (stale && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

std::string no_free_name(const fs::path& path) {
  return "No free file name is left for " + path_text(path) + ": every numbered name up to -" +
         std::to_string(kLastVariant) + " exists.";
}

}  // namespace

fs::path numbered_variant(const fs::path& path, unsigned n) {
  const std::string name = path.filename().native();
  std::string stem = "export";
  std::string ext;
  if (!name.empty() && name != "." && name != "..") {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
      stem = name;
    } else {
      stem = name.substr(0, dot);
      ext = name.substr(dot + 1);
    }
    if (!is_valid_utf8(stem)) stem = "export";
    if (!is_valid_utf8(ext)) ext.clear();
  }
  std::string file = stem + "-" + std::to_string(n);
  if (!ext.empty()) file += "." + ext;
  return folder_of(path) / file;
}

bool is_taken(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<fs::path> unique_output_path(const fs::path& path) {
  if (!is_taken(path)) return path;
  for (unsigned n = kFirstVariant; n <= kLastVariant; ++n) {
    fs::path candidate = numbered_variant(path, n);
    if (!is_taken(candidate)) return candidate;
  }
  return fail(no_free_name(path));
}

Result<fs::path> write_new_file(const fs::path& path, const ContentWriter& write) {
  const fs::path folder = folder_of(path);
  remove_stale_temporaries(folder);
  std::string pattern = (folder / (std::string(kTempPrefix) + "XXXXXX")).native();
  // Held open until the file has its name (or is gone): its lock tells a
  // cleaner in this or another process that the file is still being written.
  const UniqueFd fd(::mkstemp(pattern.data()));
  if (!fd) return fail(last_os_error());
  const fs::path temp = pattern;
  ::fchmod(fd.get(), new_file_mode());
  ::flock(fd.get(), LOCK_EX);
  const auto discard = [&](std::string message) -> Error {
    ::unlink(temp.c_str());
    return fail(std::move(message));
  };

  if (auto written = write(temp); !written) return discard(written.error());
  {
    // The content must be on disk before the name points at it.
    const UniqueFd sync_fd(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
    if (!sync_fd) return discard(last_os_error());
    const int err = ::fsync(sync_fd.get()) == 0 ? 0 : errno;
    if (err != 0) return discard(os_error_text(err));
  }

  // n = 1 stands for the path itself; numbering starts at kFirstVariant.
  for (unsigned n = 1; n <= kLastVariant; n = n == 1 ? kFirstVariant : n + 1) {
    const fs::path candidate = n == 1 ? path : numbered_variant(path, n);
    if (is_taken(candidate)) continue;
    const int err = claim_name(temp, candidate);
    if (err == 0) {
      sync_folder(folder);
      return candidate;
    }
    if (err != EEXIST) return discard(os_error_text(err));
  }
  return discard(no_free_name(path));
}

Result<fs::path> write_new_file(const fs::path& path, ByteSpan bytes) {
  return write_new_file(path, [bytes](const fs::path& temp) { return write_whole_file(temp, bytes, false); });
}

Status create_parent_folders(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return ok_status();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return ok_status();
}

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

Bytes rgba_to_rgb(ByteSpan rgba) {
  Bytes rgb;
  const std::size_t pixels = rgba.size() / 4;
  rgb.resize(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    rgb[i * 3 + 0] = rgba[i * 4 + 0];
    rgb[i * 3 + 1] = rgba[i * 4 + 1];
    rgb[i * 3 + 2] = rgba[i * 4 + 2];
  }
  return rgb;
}

}  // namespace qm
