#include "files/written_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/os_error.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "base/utf8_text.h"
#include "files/temporary_files.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// The folder a path's variants and temporary file live in: its parent, or
// the current folder for an empty path.
fs::path folder_of(const fs::path& path) {
  if (path.empty()) return ".";
  return path.parent_path();
}

// Copies the finished temporary file to a name created exclusively, for file
// systems that support neither no-replace renames nor hard links.
int copy_to_new_name(const fs::path& temp, const fs::path& target) {
  // Our own finished file, as large as the export that made it.
  auto bytes = read_whole_file(temp, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return EIO;
  if (!UniqueFd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666))) return errno;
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
  QM_TRY_ASSIGN(TemporaryFile temp, TemporaryFile::create(folder));
  QM_TRY(write(temp.path()));
  // The content must be on disk before the name points at it.
  QM_TRY(temp.flush());

  // n = 1 stands for the path itself; numbering starts at kFirstVariant.
  for (unsigned n = 1; n <= kLastVariant; n = n == 1 ? kFirstVariant : n + 1) {
    const fs::path candidate = n == 1 ? path : numbered_variant(path, n);
    if (is_taken(candidate)) continue;
    const int err = claim_name(temp.path(), candidate);
    if (err == 0) {
      temp.settled();
      sync_folder(folder);
      return candidate;
    }
    if (err != EEXIST) return fail(os_error_text(err));
  }
  return fail(no_free_name(path));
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
