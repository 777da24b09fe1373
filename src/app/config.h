#pragma once
// The application's compiled-in configuration: identity, the main window,
// security settings, the permission set and the embedded asset table. Built
// once at start-up and never changed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/permissions.h"

namespace qm {

struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true, visible = true, focus = true;
  bool maximized = false, fullscreen = false, transparent = false, always_on_top = false;
  bool always_on_bottom = false, visible_on_all_workspaces = false, skip_taskbar = false;
  bool content_protected = false, center = false;
  bool drag_drop_by_shell = true;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  std::optional<std::string> content_security_policy;  // none
  bool freeze_prototype = false;
  bool asset_protocol = false;
  bool global_script_api = false;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
};

struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

struct AppContext {
  AppConfiguration config;
  AssetTable assets;
  std::span<const std::string_view> script_hashes;
  std::optional<Icon> default_window_icon;
  PackageIdentity package;
  PermissionSet permissions;
};

// Parses "major.minor.patch", with an optional "-pre" and "+build".
std::optional<SemVer> parse_semver(std::string_view text);

AppContext generate_context(AssetTable assets, std::span<const std::string_view> script_hashes = {});

}  // namespace qm
