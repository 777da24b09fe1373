#pragma once
// Every request from the page enters here: plugin commands pass the
// permission check and go to the shell's plugins, everything else goes to
// the program's command table.
#include <atomic>
#include <string>

#include "app/config.h"
#include "app/dispatcher.h"
#include "app/permissions.h"
#include "command/uploads.h"

namespace qm {

// What the plugins need of the window system; the shell implements it (the
// serve mode without a window, the GTK window with native dialogs).
class ShellHooks {
 public:
  virtual ~ShellHooks() = default;
  virtual Status set_title(const std::string& label, const std::string& title) = 0;
  virtual void exit(int code) = 0;
  // "open", "save" or "message" of the dialog plugin, answered when the dialog closes.
  virtual void dialog(const std::string& command, const Json& args, Reply reply) = 0;
};

struct AppState {
  const AppContext& context;
  ShellHooks& hooks;
  Uploads uploads;
  std::atomic<std::uint32_t> next_listener{1};

  AppState(const AppContext& c, ShellHooks& h) : context(c), hooks(h) {}
};

// Answers the request exactly once through `reply` (now, or later for dialogs
// and async commands).
void handle_request(Request request, Reply reply, const Caller& caller, AppState& state);

}  // namespace qm
