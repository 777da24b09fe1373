/*
 * Pins down the built-in manifests and the capability of the window "main", then checks sample
 * requests against the resolved set. The tests read the real tables, so adding or removing a
 * command or a capability entry changes the expected counts here.
 */
#include "app/permissions.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

const Caller kMain{true, "main"};

TEST(Permissions, ResolvedTableHoldsTheGrantedCommands) {
  const PermissionSet set = resolve_permissions();
  // Counts distinct commands, not grants; it is the sum of the per-plugin counts below.
  EXPECT_EQ(set.allowed.size(), 101u);
  EXPECT_TRUE(set.denied.empty());
  std::map<std::string, int> per_plugin;
  for (const auto& [key, grants] : set.allowed) {
    // The prefix "plugin:" is 7 characters long. In "plugin:window|set_title" the bar stands at
    // 13, so 6 characters are taken: "window".
    per_plugin[key.substr(7, key.find('|') - 7)]++;
    // register_listener is granted twice, by the default set of "core:app" and by its own
    // capability entry.
    const std::size_t expected = key == "plugin:app|register_listener" ? 2 : 1;
    EXPECT_EQ(grants.size(), expected) << key;
  }
  // The counts are the default sets plus the single entries: app has 8 and exit, window has 28 and
  // set_title. Menu and tray have all their commands.
  const std::map<std::string, int> counts = {{"app", 9},  {"dialog", 3},  {"event", 4},     {"image", 5},
                                             {"menu", 22}, {"path", 8},   {"qmfiles", 4},   {"resources", 1},
                                             {"tray", 12}, {"webview", 4}, {"window", 29}};
  EXPECT_EQ(per_plugin, counts);
}

TEST(Permissions, ManifestsFollowTheAllowDenyRule) {
  const auto& manifests = permission_manifests();
  ASSERT_EQ(manifests.size(), 12u);
  std::size_t total = 0;
  for (std::size_t i = 0; i < manifests.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(manifests[i - 1].key, manifests[i].key);
    }
    total += manifests[i].permissions.size();
    for (const auto& [id, p] : manifests[i].permissions) {
      EXPECT_EQ(p.allow.size() + p.deny.size(), 1u) << id;
      EXPECT_EQ(id.starts_with("allow-"), p.allow.size() == 1) << id;
    }
    for (const auto& member : manifests[i].default_set) {
      // The members of "core" are sets of other manifests, so they are not in its own permission
      // table, which is empty.
      if (manifests[i].key != "core") {
        EXPECT_TRUE(manifests[i].permissions.contains(member)) << member;
      }
    }
  }
  // 174 names with an allow and a deny each; the dialog's ask and confirm are among them.
  EXPECT_EQ(total, 348u);
  EXPECT_EQ(manifests[0].key, "core");
  EXPECT_EQ(manifests[0].default_set.size(), 9u);
  // "core" and the nine "core:" keys sort first and take 0 to 9. The assertion on the key stops
  // the test if that order shifts.
  const auto& dialog = manifests[10];
  ASSERT_EQ(dialog.key, "dialog");
  EXPECT_EQ(dialog.permissions.at("allow-confirm").allow, std::vector<std::string>{"message"});
  EXPECT_EQ(dialog.default_set, (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
}

// The names must match exactly, including case, and both origin and window label must fit. Program
// commands pass from any origin, even unknown ones, because the resolved set leaves their check
// off.
TEST(Permissions, CheckRefusesWhatNoGrantCovers) {
  const PermissionSet set = resolve_permissions();
  struct Case {
    std::string command;
    Caller caller;
    bool passes;
  } cases[] = {
      {"plugin:window|set_title", kMain, true},
      {"plugin:window|internal_toggle_maximize", kMain, true},
      {"plugin:window|close", kMain, false},
      {"plugin:window|set_size", kMain, false},
      {"plugin:app|register_listener", kMain, true},
      {"plugin:app|registerListener", kMain, false},
      {"plugin:qmfiles|pick", kMain, true},
      {"plugin:path|resolve_directory", kMain, true},
      {"plugin:shots|anything", kMain, false},
      {"plugin:nosuch|thing", kMain, false},
      {"plugin:Window|set_title", kMain, false},
      {"plugin:window|set_title", Caller{false, "main"}, false},  // another origin
      {"plugin:window|set_title", Caller{true, "other"}, false},
      {"scan", kMain, true},
      {"open_url", Caller{false, "main"}, true},
      {"no_such_command", kMain, true},
  };
  for (const auto& c : cases) {
    auto r = check_permission(set, c.command, c.caller);
    EXPECT_EQ(r.ok(), c.passes) << c.command;
    // The second condition keeps error() from being called on a success when the expectation above
    // has already failed.
    if (!c.passes && !r.ok()) {
      EXPECT_EQ(r.error(), "Command " + c.command + " not allowed by ACL");
    }
  }
}

}  // namespace
}  // namespace qm
