#include "files/catalog_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/folders.h"
#include "base/os_error.h"
#include "command/commands.h"
#include "base/file_io.h"
#include "base/utf8_text.h"

namespace qm {
namespace fs = std::filesystem;

Result<fs::path> catalog_path() {
  const fs::path folder = app_data_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return folder / "catalog.json";
}

Status refresh_backup(const fs::path& catalog, const fs::path& backup) {
  fs::path aside = backup;
  aside += ".tmp";
  ::unlink(aside.c_str());  // left by an interrupted save
  // A link costs no space, so even a full disk keeps the backup current; the
  // catalog is never written in place, only replaced by a rename.
  if (::linkat(AT_FDCWD, catalog.c_str(), AT_FDCWD, aside.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    auto bytes = read_whole_file(catalog);
    if (!bytes) return std::move(bytes).take_error();
    if (auto copied = write_whole_file(aside, *bytes, true); !copied) return copied;
  }
  if (::rename(aside.c_str(), backup.c_str()) != 0) {
    const int err = errno;
    ::unlink(aside.c_str());
    return fail(os_error_text(err));
  }
  return ok_status();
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
  auto path = catalog_path();
  if (!path) return std::move(path).take_error();
  const fs::path temp = fs::path(*path).replace_extension("json.tmp");
  const fs::path backup = fs::path(*path).replace_extension("json.bak");

  // Flushed before the rename, so a power cut can never leave a catalog.json
  // that points at data which never reached the disk.
  const auto* data = reinterpret_cast<const std::uint8_t*>(json.data());
  if (auto written = write_whole_file(temp, ByteSpan(data, json.size()), true); !written) {
    return std::move(written).take_error();
  }
  std::error_code ec;
  if (fs::exists(*path, ec)) {
    (void)refresh_backup(*path, backup);  // a failed backup must not stop the save
  }
  if (std::rename(temp.c_str(), path->c_str()) != 0) return fail(last_os_error());
  sync_folder(path->parent_path());
  return Json(nullptr);
}

}  // namespace cmd
}  // namespace qm
