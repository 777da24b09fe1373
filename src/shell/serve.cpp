/*
 * Runs the application's command server on a GLib main loop with no window. The address and token
 * go to standard output once the server has started, and the loop then runs until a signal or the
 * exit hook quits it. The hooks object carries the exit code from that hook back to the process
 * status.
 */
#include <glib-unix.h>

#include <cstdio>
#include <iostream>

#include "shell/ipc_server.h"
#include "shell/shell.h"

namespace qm::shell {
namespace {

class ServeHooks : public ShellHooks {
 public:
  explicit ServeHooks(GMainLoop* loop) : loop_(loop) {}
  Status set_title(const std::string& label, const std::string&) override {
    if (label != "main") return fail("window not found");
    return ok_status();
  }
  void exit(int code) override {
    status = code;
    g_main_loop_quit(loop_);
  }
  void dialog(const std::string&, const Json&, Reply reply) override {
    // Answering at once with an error keeps the caller from waiting on a dialog that will never
    // open.
    reply(fail("No dialog can be shown without a window."));
  }
  int status = 0;

 private:
  GMainLoop* loop_;
};

}  // namespace

int run_serve(const AppContext& context) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  ServeHooks hooks(loop);
  AppState state(context, hooks);
  IpcServer server(state, true);
  if (auto started = server.start(); !started) {
    std::cerr << started.error() << "\n";
    g_main_loop_unref(loop);
    return 1;
  }
  std::printf("http://127.0.0.1:%d/#qmt=%s\n", server.port(), server.token().c_str());
  // Standard output to a pipe is block-buffered, so without the flush a parent process would wait
  // for the address while the loop runs.
  std::fflush(stdout);
  // A polite stop ends with status 0 like a closed window.
  auto quit = [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return hooks.status;
}

}  // namespace qm::shell
