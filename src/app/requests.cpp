/*
 * Answers a request from the page. The permission check comes first, and a refusal ends the
 * request there. A name without the "plugin:" prefix goes to invoke_handler; the others are split
 * into plugin and command and matched by hand against a few built-in ones. Failures travel back
 * through the same reply as results.
 */
#include "app/requests.h"

#include <array>

#include "app/arguments.h"
#include "base/folders.h"

namespace qm {
namespace {

// A name listed here without a branch in run_plugin still changes the error: "plugin:tray|new"
// gives "Command new not found", "plugin:foo|new" gives "plugin foo not found".
constexpr std::array<std::string_view, 12> kPlugins = {"app",    "event",  "image",     "menu",
                                                        "path",   "resources", "tray", "webview",
                                                        "window", "dialog", "shots",   "qmfiles"};

CommandResult not_found(std::string_view command) {
  return fail("Command " + std::string(command) + " not found");
}

// The folder numbers the page's path module sends.
constexpr std::uint32_t kAppDataDirectory = 14;
constexpr std::uint32_t kAppCacheDirectory = 16;

CommandResult resolve_directory(const Request& request) {
  auto directory = arg_u32(request, "directory");
  if (!directory) return std::move(directory).take_error();
  if (*directory == kAppDataDirectory) return Answer(Json(app_data_dir().string()));
  if (*directory == kAppCacheDirectory) return Answer(Json(app_cache_dir().string()));
  return fail("unknown path");
}

void run_plugin(std::string_view plugin, const std::string& command, Request& request, Reply& reply,
                AppState& state) {
  if (plugin == "path" && command == "resolve_directory") return reply(resolve_directory(request));
  if (plugin == "app") {
    if (command == "version") return reply(Answer(Json(state.context.config.version)));
    if (command == "exit") {
      auto code = arg_json(request, "code");
      // A missing or non-integer code, such as 2.5, exits with 0.
      const int status = code && code->is_number_integer() ? code->get<int>() : 0;
      // Answered before the hook, since nothing after it can be counted on to run.
      reply(Answer(Json(nullptr)));
      state.hooks.exit(status);
      return;
    }
    if (command == "register_listener") {
      // Read only to reject a call without it; the text itself is not used.
      auto event = arg_text(request, "event");
      if (!event) return reply(std::move(event).take_error());
      // The desktop shell sends no plugin events (the back button is the
      // mobile build's); the listener is only given an id to remove it by.
      return reply(Answer(Json(state.next_listener.fetch_add(1))));
    }
    // No listener was recorded, so the id is not even read.
    if (command == "remove_listener") return reply(Answer(Json(nullptr)));
  }
  if (plugin == "window" && command == "set_title") {
    auto label = arg_text(request, "label");
    if (!label) return reply(std::move(label).take_error());
    auto value = arg_text(request, "value");
    if (!value) return reply(std::move(value).take_error());
    auto done = state.hooks.set_title(*label, *value);
    if (!done) return reply(std::move(done).take_error());
    return reply(Answer(Json(nullptr)));
  }
  if (plugin == "dialog" && (command == "open" || command == "save" || command == "message")) {
    // std::get<Json> below would throw on a bytes payload.
    if (std::holds_alternative<Bytes>(request.payload)) {
      return reply(fail("invalid args `options` for command `" + request.command +
                        "`: the IPC call used a bytes payload"));
    }
    // The hook takes over the reply, so it must not be used here afterwards.
    state.hooks.dialog(command, std::get<Json>(request.payload), std::move(reply));
    return;
  }
  reply(not_found(command));
}

}  // namespace

void handle_request(Request request, Reply reply, const Caller& caller, AppState& state) {
  // A copy, because the request is moved away while the name is still needed for the error.
  const std::string name = request.command;
  if (auto allowed = check_permission(state.context.permissions, name, caller); !allowed) {
    return reply(std::move(allowed).take_error());
  }
  if (!name.starts_with("plugin:")) {
    if (!invoke_handler(std::move(request), reply, state.uploads)) reply(not_found(name));
    return;
  }
  // Skips the 7 characters of "plugin:"; "plugin:window|set_title" becomes "window" and
  // "set_title". Without a bar, the whole rest is the plugin and the command is empty.
  const std::string_view rest = std::string_view(name).substr(7);
  const auto bar = rest.find('|');
  const std::string_view plugin = rest.substr(0, bar);
  const std::string command = bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1));
  if (std::find(kPlugins.begin(), kPlugins.end(), plugin) == kPlugins.end()) {
    return reply(fail("plugin " + std::string(plugin) + " not found"));
  }
  run_plugin(plugin, command, request, reply, state);
}

}  // namespace qm
