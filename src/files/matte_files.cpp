#include "files/matte_files.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>

#include "base/folders.h"
#include "base/os_error.h"
#include "command/commands.h"
#include "base/file_io.h"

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

Status store_matte(const fs::path& file, ByteSpan bytes) {
  // Written aside and renamed into place: a reader (the page asks for mattes
  // while others are being stored) never sees half a matte, and a failed
  // write keeps the earlier one whole. The name is unique per write, since
  // two stores of one key may run at once.
  static std::atomic<unsigned> serial{0};
  fs::path aside = file;
  aside += "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".part";
  if (auto written = write_whole_file(aside, bytes, false); !written) return std::move(written).take_error();
  if (std::rename(aside.c_str(), file.c_str()) != 0) {
    auto failed = fail(last_os_error());
    ::unlink(aside.c_str());
    return failed;
  }
  return ok_status();
}

}  // namespace qm
