#include "files/catalog_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/folders.h"
#include "base/os_error.h"
#include "command/commands.h"
#include "base/file_io.h"
#include "base/utf8_text.h"
#include "files/temporary_files.h"

namespace qm {
namespace fs = std::filesystem;

Result<fs::path> catalog_path() {
  const fs::path folder = app_data_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return folder / "catalog.json";
}

namespace {

// The catalog's own file with no other name: a link to it is a backup that
// nobody else can change.
bool is_plain_single_file(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// A file as the system knows it: a change of its content, in place or by a
// replacement, gives another identity.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changed = 0;  // status change time, nanoseconds
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// The catalog file this process saved last and whether its text is valid
// JSON. That is worked out on a thread of its own once the save is done,
// so that the next save need not parse a large catalog on the main thread
// before it can keep a backup of it.
struct LastSaved {
  std::mutex lock;
  std::optional<FileIdentity> file;
  std::shared_future<bool> is_json;
};

LastSaved& last_saved() {
  static LastSaved saved;
  return saved;
}

bool is_json(ByteSpan bytes) { return Json::accept(bytes.begin(), bytes.end()); }

void remember_saved(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own) return;
  std::promise<bool> checked;
  std::shared_future<bool> result = checked.get_future().share();
  try {
    std::thread([file = std::move(own), checked = std::move(checked), size = st.st_size]() mutable {
      try {
        auto bytes = ::lseek(file.get(), 0, SEEK_SET) == 0
                         ? read_to_end<UnfilledBytes>(file.get(), UINT64_MAX, static_cast<std::uint64_t>(size))
                         : Result<UnfilledBytes>(fail(last_os_error()));
        checked.set_value(bytes && is_json(*bytes));
      } catch (...) {
        checked.set_value(false);  // not known to be JSON: the backup is kept
      }
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread: the next save reads the file itself
  }
  LastSaved& saved = last_saved();
  std::lock_guard hold(saved.lock);
  saved.file = identity_of(st);
  saved.is_json = std::move(result);
}

// Whether this is the file saved last, and then whether it is JSON.
std::optional<bool> known_to_be_json(const struct stat& st) {
  LastSaved& saved = last_saved();
  std::shared_future<bool> result;
  {
    std::lock_guard hold(saved.lock);
    if (saved.file != identity_of(st)) return std::nullopt;
    result = saved.is_json;
  }
  return result.get();
}

}  // namespace

Status refresh_backup(const fs::path& catalog, const fs::path& backup) {
  QM_TRY_ASSIGN(const OpenFile file, open_regular_file(catalog));
  std::optional<Bytes> bytes;
  const auto read = [&]() -> Status {
    if (!bytes) {
      QM_TRY_ASSIGN(Bytes all, read_to_end(file.fd.get(), UINT64_MAX, static_cast<std::uint64_t>(file.info.st_size)));
      bytes = std::move(all);
    }
    return ok_status();
  };
  std::optional<bool> json = known_to_be_json(file.info);
  if (!json) {
    QM_TRY(read());
    json = is_json(*bytes);
  }
  if (!*json) return fail("the catalog is not valid JSON, so the backup is kept");
  const fs::path folder = backup.parent_path();
  if (is_plain_single_file(catalog)) {
    // A link costs no space, so even a full disk keeps the backup current;
    // the catalog is never written in place, only replaced by a rename.
    const fs::path aside = temporary_name(folder);
    if (::link(catalog.c_str(), aside.c_str()) == 0) {
      // A rename between two names of one file leaves both (the backup may
      // already be this catalog when an earlier save stopped after it).
      const int err = ::rename(aside.c_str(), backup.c_str()) == 0 ? 0 : errno;
      ::unlink(aside.c_str());
      if (err != 0) return fail(os_error_text(err));
      return ok_status();
    }
  }
  QM_TRY(read());
  QM_TRY_ASSIGN(TemporaryFile copy, TemporaryFile::create(folder));
  QM_TRY(write_all(copy.fd(), *bytes));
  return copy.replace(backup);
}

namespace cmd {

Result<std::optional<UnfilledBytes>> load_catalog_bytes() {
  QM_TRY_ASSIGN(const fs::path path, catalog_path());
  std::error_code ec;
  // Only an answer of "nothing there" means no catalog; any other trouble
  // asking is left to the read, which reports it.
  if (!fs::exists(path, ec) && !ec) return std::optional<UnfilledBytes>();
  QM_TRY_ASSIGN(UnfilledBytes bytes, read_whole_file<UnfilledBytes>(path));
  // Checked where they lie: a catalog of many megabytes is not copied to be looked at.
  if (!is_valid_utf8(text_view(bytes))) {
    return fail("stream did not contain valid UTF-8");
  }
  return std::optional<UnfilledBytes>(std::move(bytes));
}

Result<Json> load_catalog() {
  QM_TRY_ASSIGN(std::optional<UnfilledBytes> bytes, load_catalog_bytes());
  if (!bytes) return Json(nullptr);
  return Json(std::string(bytes->begin(), bytes->end()));
}

Result<Json> save_catalog(std::string_view json) {
  QM_TRY_ASSIGN(const fs::path path, catalog_path());
  const fs::path backup = fs::path(path).replace_extension("json.bak");
  // A catalog kept in another folder through a symbolic link is saved
  // there, and the link stays.
  QM_TRY_ASSIGN(const fs::path target, final_link_target(path));
  // Written beside its final place under a name of this process alone, so
  // two instances sharing the folder never move each other's text.
  QM_TRY_ASSIGN(TemporaryFile temp, TemporaryFile::create(target.parent_path()));
  QM_TRY(write_all(temp.fd(), ByteSpan(reinterpret_cast<const std::uint8_t*>(json.data()), json.size())));
  std::error_code ec;
  if (fs::exists(target, ec)) {
    (void)refresh_backup(path, backup);  // a failed backup must not stop the save
  }
  // Flushed before the rename, so a power cut can never leave a catalog.json
  // that points at data which never reached the disk.
  QM_TRY(temp.replace(target));
  remember_saved(temp.fd());
  return Json(nullptr);
}

}  // namespace cmd
}  // namespace qm
