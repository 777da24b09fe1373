#pragma once
// The application's compiled-in configuration: its version, the main window,
// the permission set and the embedded asset table. Built once at start-up
// and never changed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/permissions.h"

namespace qm {

// What the window is made with.
struct WindowSettings {
  std::string label = "main";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  bool resizable = true, decorations = true;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

struct AppConfiguration {
  std::string version;  // a semantic version
  std::vector<WindowSettings> windows;
};

struct AppContext {
  AppConfiguration config;
  AssetTable assets;
  PermissionSet permissions;
};

// Parses "major.minor.patch", with an optional "-pre" and "+build".
std::optional<SemVer> parse_semver(std::string_view text);

AppContext generate_context(AssetTable assets);

}  // namespace qm
