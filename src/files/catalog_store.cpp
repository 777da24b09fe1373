#include "files/catalog_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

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

}  // namespace

Status refresh_backup(const fs::path& catalog, const fs::path& backup) {
  QM_TRY_ASSIGN(const OpenFile file, open_regular_file(catalog));
  QM_TRY_ASSIGN(const Bytes bytes, read_to_end(file.fd.get(), UINT64_MAX, static_cast<std::uint64_t>(file.info.st_size)));
  if (!Json::accept(bytes.begin(), bytes.end())) return fail("the catalog is not valid JSON, so the backup is kept");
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
  QM_TRY_ASSIGN(TemporaryFile copy, TemporaryFile::create(folder));
  QM_TRY(write_all(copy.fd(), bytes));
  return copy.replace(backup);
}

namespace cmd {

Result<Json> load_catalog() {
  auto path = catalog_path();
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  // Only an answer of "nothing there" means no catalog; any other trouble
  // asking is left to the read, which reports it.
  if (!fs::exists(*path, ec) && !ec) return Json(nullptr);
  auto bytes = read_whole_file(*path);
  if (!bytes) return std::move(bytes).take_error();
  std::string text(bytes->begin(), bytes->end());
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return Json(std::move(text));
}

Result<Json> save_catalog(const std::string& json) {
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
  return Json(nullptr);
}

}  // namespace cmd
}  // namespace qm
