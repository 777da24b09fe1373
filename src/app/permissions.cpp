#include "app/permissions.h"

#include <algorithm>

namespace qm {
namespace {

// One plugin's permission manifest, reduced to what the grant uses: its
// default set, as the commands its "allow-" permissions allow, in order.
struct Manifest {
  std::string_view key;  // "core:window", "dialog", ...
  std::vector<std::string_view> default_allows;
};

const std::vector<Manifest>& manifests() {
  static const std::vector<Manifest> all = {
      {"core:app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"}},
      {"core:event", {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"core:menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
      {"core:path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"core:resources", {"close"}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
      {"core:webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"}},
      {"dialog", {"message", "save", "open"}},
      {"qmfiles", {"pick", "save_to_gallery", "share", "open_link"}},
  };
  return all;
}

// The default set of "core" lists the nine core default sets.
constexpr std::string_view kCoreDefault[] = {"core:path",   "core:event", "core:window",
                                             "core:webview", "core:app",  "core:image",
                                             "core:resources", "core:menu", "core:tray"};

std::string command_key(std::string_view plugin_key, std::string_view command) {
  if (plugin_key.starts_with("core:")) plugin_key.remove_prefix(5);
  return "plugin:" + std::string(plugin_key) + "|" + std::string(command);
}

const Manifest* manifest(std::string_view key) {
  for (const auto& m : manifests()) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

void grant_default_set(PermissionSet& set, std::string_view plugin_key, const Grant& grant) {
  if (plugin_key == "core") {
    for (auto core : kCoreDefault) grant_default_set(set, core, grant);
    return;
  }
  if (const Manifest* m = manifest(plugin_key)) {
    for (auto command : m->default_allows) set.allowed[command_key(plugin_key, command)].push_back(grant);
  }
}

}  // namespace

PermissionSet resolve_permissions() {
  // The capability of the window "main", for the application's own pages.
  const Grant grant{true, {"main"}, {}};
  PermissionSet set;
  grant_default_set(set, "core", grant);                       // "core:default"
  set.allowed[command_key("core:app", "exit")].push_back(grant);               // "core:app:allow-exit"
  set.allowed[command_key("core:app", "register_listener")].push_back(grant);  // named once more
  set.allowed[command_key("core:window", "set_title")].push_back(grant);       // "core:window:allow-set-title"
  grant_default_set(set, "dialog", grant);                     // "dialog:default"
  grant_default_set(set, "qmfiles", grant);                    // "qmfiles:default"
  return set;
}

Status check_permission(const PermissionSet& permissions, std::string_view command, const Caller& caller) {
  auto refused = [&] { return fail("Command " + std::string(command) + " not allowed by ACL"); };
  if (!command.starts_with("plugin:") && !permissions.check_program_commands) return ok_status();
  if (auto denied = permissions.denied.find(command); denied != permissions.denied.end()) return refused();
  auto it = permissions.allowed.find(command);
  if (it == permissions.allowed.end()) return refused();
  const bool passes = std::any_of(it->second.begin(), it->second.end(), [&](const Grant& g) {
    if (g.app_origin_only && !caller.app_origin) return false;
    return std::find(g.windows.begin(), g.windows.end(), caller.window_label) != g.windows.end() ||
           std::find(g.webviews.begin(), g.webviews.end(), caller.window_label) != g.webviews.end();
  });
  return passes ? ok_status() : refused();
}

}  // namespace qm
