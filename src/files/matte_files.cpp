#include "files/matte_files.h"


#include <algorithm>
#include <system_error>

#include "base/folders.h"
#include "base/os_error.h"
#include "command/commands.h"
#include "base/file_io.h"
#include "files/temporary_files.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

Result<fs::path> matte_path(std::string_view key) {
  // The key becomes a file name, so only hexadecimal digits may pass: no
  // separator or dot can reach the path.
  if (key.empty() || key.size() > kLongestMatteKey || !std::all_of(key.begin(), key.end(), is_hex_digit)) {
    return fail("bad key");
  }
  const fs::path folder = app_cache_dir() / "mattes";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return folder / (std::string(key) + ".bin");
}

namespace cmd {

Result<Bytes> matte_get(const std::string& key) {
  auto path = matte_path(key);
  if (!path) return std::move(path).take_error();
  // A stored matte is a compressed 1024 x 1024 map, far below this bound.
  auto bytes = read_whole_file(*path, std::uint64_t{64} << 20);
  // Missing, unreadable or not a matte at all means "not stored yet": the front end computes it.
  if (!bytes) return Bytes{};
  return std::move(bytes).value();
}

}  // namespace cmd

namespace {

bool is_decimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "{key}.bin.{pid}-{n}.part": how stores were written aside before they
// used the program's temporary files.
bool is_older_matte_part(std::string_view name) {
  const auto bin = name.find(".bin.");
  if (bin == std::string_view::npos || bin == 0 || bin > kLongestMatteKey || !name.ends_with(".part")) return false;
  if (!std::all_of(name.begin(), name.begin() + std::ptrdiff_t(bin), is_hex_digit)) return false;
  const std::string_view numbers = name.substr(bin + 5, name.size() - bin - 5 - 5);
  const auto dash = numbers.find('-');
  return dash != std::string_view::npos && is_decimal(numbers.substr(0, dash)) && is_decimal(numbers.substr(dash + 1));
}

}  // namespace

Status store_matte(const fs::path& file, ByteSpan bytes) {
  // Written aside and renamed into place: a reader (the page asks for mattes
  // while others are being stored) never sees half a matte, and a failed
  // write keeps the earlier one whole. Stores cut short by a kill are
  // removed from the folder once per run.
  remove_stale_temporaries(file.parent_path(), is_older_matte_part);
  QM_TRY_ASSIGN(TemporaryFile aside, TemporaryFile::create(file.parent_path()));
  QM_TRY(write_all(aside.fd(), bytes));
  // A cache: losing the newest matte to a power cut costs a recomputation.
  return aside.replace(file, false);
}

}  // namespace qm
