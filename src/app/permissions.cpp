/*
 * Turns a fixed table of plugin commands into permission manifests, expands the capability of the
 * window "main" through them, and checks requests against the result. Data flows one way: sources
 * feeds build_manifests, permission_manifests keeps its result for the whole run, and
 * resolve_permissions walks main_capability with expand to fill a PermissionSet. check_permission
 * then only looks up the command in that set. A plugin command that no capability entry leads to
 * is refused, and a denied one is refused even if it is also allowed.
 */
#include "app/permissions.h"

#include <algorithm>

namespace qm {
namespace {

// The views point at string literals, so they stay valid for the whole run. An empty default_set
// does not mean an empty default: build_manifests then takes all of commands.
struct ManifestSource {
  std::string_view key;
  std::vector<std::string_view> commands;
  // Default set: command names whose "allow-" permission it lists, or, for
  // "core", the full names of the nine core default sets.
  std::vector<std::string_view> default_set;
};

// A command in the first list gains an allow and a deny permission but is not granted by that; the
// second list decides what "default" brings. So exit in "core:app" has permissions, yet
// "core:app:default" does not grant it. The second list's order is kept in the manifest.
const std::vector<ManifestSource>& sources() {
  static const std::vector<ManifestSource> all = {
      {"core", {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit", "fetch_data_store_identifiers",
        "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
        "set_dock_visibility", "supports_multiple_windows", "shell_version", "version"},
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"},
       {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"core:menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"},
       {}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"core:resources", {"close"}, {"close"}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"},
       {}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window",
       {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
        "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
        "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
        "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
        "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
        "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
        "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor",
        "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
        "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
        "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
        "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"}},
      {"dialog", {"message", "open", "save"}, {"message", "save", "open"}},
      {"qmfiles", {"open_link", "pick", "save_to_gallery", "share"}, {"pick", "save_to_gallery", "share", "open_link"}},
  };
  return all;
}

// Only permission identifiers are hyphenated: set_title gives "allow-set-title", while the
// permission itself stores set_title, the spelling that requests use.
std::string hyphenated(std::string_view command) {
  std::string s(command);
  for (char& c : s) {
    if (c == '_') c = '-';
  }
  return s;
}

std::vector<PermissionManifest> build_manifests() {
  std::vector<PermissionManifest> out;
  for (const auto& src : sources()) {
    PermissionManifest m;
    m.key = std::string(src.key);
    // Name and command are separate because they may differ: "allow-ask" allows the command
    // message. Assignment means that a repeated name replaces the earlier permission.
    auto add = [&](const std::string& name, std::string_view command) {
      m.permissions["allow-" + name] = Permission{"allow-" + name, {std::string(command)}, {}};
      m.permissions["deny-" + name] = Permission{"deny-" + name, {}, {std::string(command)}};
    };
    for (auto command : src.commands) add(hyphenated(command), command);
    // The dialog's ask and confirm are message boxes too.
    if (src.key == "dialog") {
      add("ask", "message");
      add("confirm", "message");
    }
    // Menu and tray list every allow permission in their default sets.
    const auto& listed = src.default_set.empty() ? src.commands : src.default_set;
    for (auto entry : listed) {
      // The entries of "core" already are full names such as "core:path:default". Others become
      // bare identifiers such as "allow-set-icon", to which expand adds the plugin key.
      m.default_set.push_back(src.key == "core" ? std::string(entry) : "allow-" + hyphenated(entry));
    }
    out.push_back(std::move(m));
  }
  // Gives the byte order that the header promises, whatever order the table above has.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return out;
}

// Builds the text a request carries, so check_permission can look up a command as it arrives:
// "core:window" and set_title give "plugin:window|set_title". Keys without the "core:" prefix,
// such as "dialog", are used whole.
std::string command_key(std::string_view plugin_key, std::string_view command) {
  if (plugin_key.starts_with("core:")) plugin_key.remove_prefix(5);
  return "plugin:" + std::string(plugin_key) + "|" + std::string(command);
}

// The pointer leads into the static list of manifests, which is not changed after it is built, so
// it stays valid. An unknown key gives null.
const PermissionManifest* find_manifest(std::string_view key) {
  for (const auto& m : permission_manifests()) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

// Expands one capability entry: a set stands for its members, recursively; a
// permission adds one grant per command it allows or denies.
void expand(PermissionSet& set, std::string_view name, const Grant& grant) {
  // The last colon is the divider because plugin keys can hold one themselves:
  // "core:window:allow-set-title" splits into "core:window" and "allow-set-title". The first colon
  // would give the plugin "core".
  const auto colon = name.rfind(':');
  if (colon == std::string_view::npos) return;
  const std::string_view plugin = name.substr(0, colon);
  const std::string_view identifier = name.substr(colon + 1);
  const PermissionManifest* m = find_manifest(plugin);
  // An unknown plugin adds nothing and reports nothing, as do a name without a colon and an
  // unknown permission below. A misspelt capability entry therefore shows only as a refused
  // command.
  if (!m) return;
  if (identifier == "default") {
    for (const auto& member : m->default_set) {
      // A colon marks a full name, which is passed on unchanged; a bare "allow-listen" from
      // "core:event" becomes "core:event:allow-listen". The recursion ends because only the set of
      // "core" names other sets, and those hold plain permissions. A set that led back to itself
      // would never finish.
      expand(set, member.find(':') == std::string::npos ? std::string(plugin) + ":" + member : member, grant);
    }
    return;
  }
  auto it = m->permissions.find(std::string(identifier));
  if (it == m->permissions.end()) return;
  // Grants are appended without a search for duplicates. A command reached by two entries holds
  // two equal grants, which does not change the outcome, as one passing grant is enough.
  for (const auto& c : it->second.allow) set.allowed[command_key(plugin, c)].push_back(grant);
  for (const auto& c : it->second.deny) set.denied[command_key(plugin, c)].push_back(grant);
}

}  // namespace

// Built on the first call and shared afterwards; the language makes the initialisation of a local
// static happen once even with several threads. find_manifest hands out pointers into this vector,
// so it must stay unchanged.
const std::vector<PermissionManifest>& permission_manifests() {
  static const std::vector<PermissionManifest> all = build_manifests();
  return all;
}

// "core:default" brings in the default sets of the nine core plugins. exit and set_title are in
// none of them, so they are named one by one; register_listener is already in the set of
// "core:app" and so gets a second grant.
const std::vector<std::string>& main_capability() {
  static const std::vector<std::string> entries = {"core:default",
                                                   "core:app:allow-exit",
                                                   "core:app:allow-register-listener",
                                                   "core:window:allow-set-title",
                                                   "dialog:default",
                                                   "qmfiles:default"};
  return entries;
}

PermissionSet resolve_permissions() {
  // Pages of the application's own origin in the window "main".
  const Grant grant{true, {"main"}, {}};
  PermissionSet set;
  // Each command gets its own copy of the same grant. check_program_commands keeps its default of
  // false, so the result restricts plugin commands only.
  for (const auto& entry : main_capability()) expand(set, entry, grant);
  return set;
}

Status check_permission(const PermissionSet& permissions, std::string_view command, const Caller& caller) {
  // A denied command, an unlisted one and a caller that no grant fits all give the same message,
  // so the answer does not tell which rule refused.
  auto refused = [&] { return fail("Command " + std::string(command) + " not allowed by ACL"); };
  // This does not test whether the command exists: "no_such_command" passes here too. With the
  // flag on, a program command would need an entry under its plain name, such as "scan".
  if (!command.starts_with("plugin:") && !permissions.check_program_commands) return ok_status();
  // Comes before the allowed table so that a deny wins. The grants stored with it are not read, so
  // it refuses every window and origin.
  if (auto denied = permissions.denied.find(command); denied != permissions.denied.end()) return refused();
  auto it = permissions.allowed.find(command);
  if (it == permissions.allowed.end()) return refused();
  // One grant has to fit as a whole: a right origin in one and a right label in another do not add
  // up. A grant that lists neither windows nor webviews fits nobody.
  const bool passes = std::any_of(it->second.begin(), it->second.end(), [&](const Grant& g) {
    if (g.app_origin_only && !caller.app_origin) return false;
    // The caller has a single label, which is looked for in both lists; a match in either is
    // enough.
    return std::find(g.windows.begin(), g.windows.end(), caller.window_label) != g.windows.end() ||
           std::find(g.webviews.begin(), g.webviews.end(), caller.window_label) != g.webviews.end();
  });
  return passes ? ok_status() : refused();
}

}  // namespace qm
