#pragma once
// What the page may call of the shell's plugins: the permission manifests,
// the one capability granted to the window "main", and the resolved table
// of allowed plugin commands that every "plugin:" request is checked against.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qm {

struct Grant {
  bool app_origin_only = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

struct PermissionSet {
  // Command key ("plugin:window|set_title") to its grants, in byte order.
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
  // Off: the program's own commands skip the check.
  bool check_program_commands = false;
};

// One permission of a plugin's manifest: the commands it allows and denies.
struct Permission {
  std::string identifier;  // "allow-set-title"
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// A plugin's permission manifest: its default set and its permission table.
struct PermissionManifest {
  std::string key;                     // "core:window", "dialog", ...
  std::vector<std::string> default_set;  // identifiers, in order
  std::map<std::string, Permission> permissions;
};

// The twelve manifests, in byte order of their keys.
const std::vector<PermissionManifest>& permission_manifests();
// The permissions the capability of the window "main" names, in order.
const std::vector<std::string>& main_capability();

// Who sent a request: whether it came from the application's own pages, and
// the label of its window.
struct Caller {
  bool app_origin = false;
  std::string window_label;
};

// Expands the capability through the manifests' default sets.
PermissionSet resolve_permissions();

// Ok, or "Command {name} not allowed by ACL".
Status check_permission(const PermissionSet& permissions, std::string_view command, const Caller& caller);

}  // namespace qm
