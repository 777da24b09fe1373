#pragma once
// Files this program writes aside before they take their final name.
//
// Each has a name no user would choose: ".qm-", the process id, "-", sixteen
// random hexadecimal digits and ".part". While its writer lives, the file's
// open description holds an exclusive fcntl lock. A clean-up (once per
// folder per run, before the first temporary file is made there) removes
// only files of that naming that are regular, owned by this user, have no
// other name, have not been written to for kStaleTemporaryAge and that
// nobody, in this or another process, holds any lock on: the leftovers of a
// writer that was killed.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace qm {

// Covers the moment between a temporary file's creation and its lock, and
// writers on file systems without locks.
inline constexpr std::chrono::seconds kStaleTemporaryAge{10 * 60};

// Whether a file name has the naming of this program's temporary files.
bool is_temporary_name(std::string_view name);

// A free name of that naming in `folder`; nothing is created.
std::filesystem::path temporary_name(const std::filesystem::path& folder);

// Removes the folder's stale temporary files, and files named as
// `older_naming` accepts (left by earlier versions of a writer) under the
// same conditions. Runs at most once per folder per run: a later call for
// the same folder does nothing. Errors are ignored.
using NameTest = std::function<bool(std::string_view name)>;
void remove_stale_temporaries(const std::filesystem::path& folder, const NameTest& older_naming = {});

class TemporaryFile {
 public:
  // A new empty file in `folder` (the current folder when empty), with the
  // permissions an ordinary new file gets, open for reading and writing and
  // locked. Cleans the folder up first (remove_stale_temporaries). Fails
  // with the system's error text.
  static Result<TemporaryFile> create(const std::filesystem::path& folder);
  // The same at a name temporary_name() gave, for a caller that must know
  // the name before the file exists (to remove it from a signal handler).
  static Result<TemporaryFile> create_at(const std::filesystem::path& name);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Removes the file unless it has taken its final name.
  ~TemporaryFile();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }

  // Makes the content durable; fails with the system's error text.
  Status flush() const;
  // Renames the file to `target`, replacing whatever is there. With
  // `durable`, the content reaches the disk before and the new name after.
  // On failure the file is left to the destructor.
  Status replace(const std::filesystem::path& target, bool durable = true);
  // The file took its final name by other means; its own name is gone.
  void settled() { settled_ = true; }

 private:
  TemporaryFile(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  UniqueFd fd_;
  bool settled_ = false;
};

// The path a replacement of `path` must take so that symbolic links at its
// end keep pointing at it: the file the last of them names (relative targets
// are taken from the link's folder), or the path itself when it is no link.
// Fails with the system's error text for a loop of links.
Result<std::filesystem::path> final_link_target(const std::filesystem::path& path);

}  // namespace qm
