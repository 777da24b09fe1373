/*
 * Sends requests by name through handle_request and compares each answer with a fixed value or
 * error text. The fixture builds a context, a recording window fake and the state that joins them
 * anew for each test, so nothing recorded in one test shows in another. What a plugin command did
 * to the window is read back from the fake after the answer has come.
 */
#include "app/requests.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qm {
namespace {

class FakeHooks : public ShellHooks {
 public:
  Status set_title(const std::string& label, const std::string& title) override {
    // Only "main" exists here; the test expects this message to reach the page unchanged.
    if (label != "main") return fail("window not found");
    this->title = title;
    return ok_status();
  }
  void exit(int code) override { exit_code = code; }
  void dialog(const std::string& command, const Json& args, Reply reply) override {
    dialogs.push_back(command + " " + args.dump());
    // Answers before returning, because send() looks for the answer as soon as handle_request
    // comes back.
    reply(Answer(Json(nullptr)));
  }
  std::string title;
  // Starts at -1 so that an exit with code 0 can be told from no exit at all.
  int exit_code = -1;
  std::vector<std::string> dialogs;
};

class Requests : public ::testing::Test {
 protected:
  CommandResult send(const std::string& name, Json args, Caller caller = {true, "main"}) {
    Request r;
    r.command = name;
    r.payload = std::move(args);
    std::optional<CommandResult> answer;
    // The callback refers to a local variable, so this helper suits only requests answered before
    // handle_request returns; a later reply would write to a dead object.
    handle_request(std::move(r), [&](CommandResult res) { answer.emplace(std::move(res)); }, caller, state);
    EXPECT_TRUE(answer.has_value()) << name;
    return answer ? std::move(*answer) : CommandResult(fail("no answer"));
  }
  // The placeholder texts here and in json() turn an unexpected outcome into a readable mismatch,
  // where reading the wrong alternative would throw.
  static std::string error(const CommandResult& r) { return r.ok() ? "<ok>" : r.error(); }
  static Json json(const CommandResult& r) { return r.ok() ? std::get<Json>(*r) : Json("<failed>"); }

  AppContext context = generate_context(AssetTable());
  FakeHooks hooks;
  // Keeps references to the two members above, so it is declared after them and destroyed before
  // them.
  AppState state{context, hooks};
};

TEST_F(Requests, PluginCommandsOfThisPlatform) {
  // Fixed folders make the expected paths independent of the home of whoever runs the test.
  setenv("XDG_DATA_HOME", "/tmp/qm-data", 1);
  setenv("XDG_CACHE_HOME", "/tmp/qm-cache", 1);
  EXPECT_EQ(json(send("plugin:path|resolve_directory", {{"directory", 14}})), "/tmp/qm-data/com.corvandelith.quillmere");
  EXPECT_EQ(json(send("plugin:path|resolve_directory", {{"directory", 16}})), "/tmp/qm-cache/com.corvandelith.quillmere");
  EXPECT_EQ(json(send("plugin:app|version", Json::object())), "0.12.5");
  EXPECT_TRUE(json(send("plugin:window|set_title", {{"label", "main"}, {"value", "Library"}})).is_null());
  EXPECT_EQ(hooks.title, "Library");
  EXPECT_EQ(error(send("plugin:window|set_title", {{"label", "other"}, {"value", "x"}})), "window not found");
  // The same event and handler registered twice must still give two ids; the first is then handed
  // back as the channelId to remove.
  auto first = json(send("plugin:app|register_listener", {{"event", "back-button"}, {"handler", "ch"}}));
  auto second = json(send("plugin:app|register_listener", {{"event", "back-button"}, {"handler", "ch"}}));
  EXPECT_NE(first, second);
  EXPECT_TRUE(json(send("plugin:app|remove_listener", {{"event", "back-button"}, {"channelId", first}})).is_null());
  EXPECT_TRUE(json(send("plugin:dialog|open", {{"options", {{"directory", true}}}})).is_null());
  ASSERT_EQ(hooks.dialogs.size(), 1u);
  EXPECT_EQ(hooks.dialogs[0], "open {\"options\":{\"directory\":true}}");
  EXPECT_TRUE(json(send("plugin:app|exit", {{"code", 0}})).is_null());
  EXPECT_EQ(hooks.exit_code, 0);
}

// A refusal by the permission check quotes the full name, while a permitted command that nobody
// carries out is quoted without its plugin prefix. The version command, answered for the default
// caller, is refused when the caller's first field is false. Names must match exactly: a trailing
// space or capitals make another name.
TEST_F(Requests, RefusalsAndUnknownNames) {
  struct Case {
    std::string name, message;
    Caller caller = {true, "main"};
  } cases[] = {
      {"plugin:qmfiles|pick", "Command pick not found"},
      {"plugin:window|title", "Command title not found"},  // permitted, not carried here
      {"plugin:window|close", "Command plugin:window|close not allowed by ACL"},
      {"plugin:shots|take", "Command plugin:shots|take not allowed by ACL"},
      {"plugin:nosuch|x", "Command plugin:nosuch|x not allowed by ACL"},
      {"plugin:app|version", "Command plugin:app|version not allowed by ACL", {false, "main"}},
      {"load_catalog ", "Command load_catalog  not found"},
      {"LOAD_CATALOG", "Command LOAD_CATALOG not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(send(c.name, Json::object(), c.caller)), c.message) << c.name;
  EXPECT_TRUE(hooks.dialogs.empty());
}

}  // namespace
}  // namespace qm
