/*
 * Builds the per-user folders from the environment, read anew at each call, and finds the
 * program's own folder through /proc.
 */
#include "base/folders.h"

#include <cstdlib>
#include <system_error>

namespace qm {
namespace {

std::filesystem::path xdg_base(const char* variable, const char* fallback) {
  // The XDG rules ignore a relative or empty setting.
  if (const char* v = std::getenv(variable); v && *v == '/') return v;
  // Without a home the fallback hangs off the root, giving "/.cache" for example, so the path
  // stays absolute.
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/") / fallback;
}

}  // namespace

std::filesystem::path app_data_dir() {
  return xdg_base("XDG_DATA_HOME", ".local/share") / kIdentifier;
}

std::filesystem::path app_cache_dir() {
  return xdg_base("XDG_CACHE_HOME", ".cache") / kIdentifier;
}

std::filesystem::path resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

}  // namespace qm
