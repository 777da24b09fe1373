// forget_copies: removes the private copies of picked files that the mobile
// build keeps in the application's "Photos" folder, and nothing else.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "base/folders.h"
#include "command/commands.h"

namespace qm::cmd {
namespace {

// Component by component, so "Photos2/x" is not inside "Photos".
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty element of a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

}  // namespace

Result<Json> forget_copies(const std::vector<std::string>& paths) {
  std::error_code ec;
  const std::filesystem::path photos = std::filesystem::canonical(app_data_dir() / "Photos", ec);
  if (ec) return Json(0);
  std::uint32_t count = 0;
  for (const auto& text : paths) {
    const std::filesystem::path path = std::filesystem::canonical(text, ec);
    if (ec || !lies_inside(path, photos)) continue;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) || ec) continue;
    if (std::filesystem::remove(path, ec) && !ec) ++count;
  }
  return Json(count);
}

}  // namespace qm::cmd
