#include "shell/close_guard.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <initializer_list>
#include <signal.h>
#include <unistd.h>

namespace qm::shell {
namespace {

// Asked to end by a signal (the session ending, a terminal's interrupt), the
// application closes its window as if asked to, so the page writes its save
// first. The handler only notes the signal on a pipe the main loop watches,
// and arms an alarm that ends the process anyway should the loop be stuck.
constexpr unsigned kSignalStopSeconds = kCloseWaitMs / 1000 + 3;
// A signal handler reaches only what lies outside any object.
int signal_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  alarm(kSignalStopSeconds);
  const char noted = 1;
  [[maybe_unused]] const ssize_t n = write(signal_pipe[1], &noted, 1);
}

constexpr const char* kBeforeClose = R"JS(
const before = window.__QM_BEFORE_CLOSE__;
if (typeof before === "function") await before();
)JS";

struct CloseGuard {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GCancellable* asked = nullptr;  // the question to the page, while it is open
  guint wait_over = 0;
  guint signal_watch = 0;
  bool may_close = false;
};

void stop_waiting(CloseGuard* g) {
  if (g->wait_over) g_source_remove(g->wait_over);
  g->wait_over = 0;
  if (g->asked) {
    g_cancellable_cancel(g->asked);
    g_clear_object(&g->asked);
  }
}

void close_now(CloseGuard* g) {
  stop_waiting(g);
  g->may_close = true;
  gtk_widget_destroy(GTK_WIDGET(g->window));
}

void on_page_answered(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  // A cancelled question belongs to a window that is closing already, whose guard may be gone.
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) return;
  // Whether the page wrote its save or failed to (its own message says so), the window closes.
  close_now(static_cast<CloseGuard*>(data));
}

gboolean on_wait_over(gpointer data) {
  auto* g = static_cast<CloseGuard*>(data);
  g->wait_over = 0;
  close_now(g);
  return G_SOURCE_REMOVE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* g = static_cast<CloseGuard*>(data);
  if (g->may_close) return FALSE;
  if (g->asked) return TRUE;  // asked again while the page is writing: the bound stands
  g->asked = g_cancellable_new();
  webkit_web_view_call_async_javascript_function(g->view, kBeforeClose, -1, nullptr, nullptr, nullptr, g->asked,
                                                 on_page_answered, g);
  g->wait_over = g_timeout_add(kCloseWaitMs, on_wait_over, g);
  return TRUE;
}

gboolean on_stop_signalled(gint fd, GIOCondition, gpointer data) {
  char noted[16];
  while (read(fd, noted, sizeof noted) > 0) {
  }
  auto* g = static_cast<CloseGuard*>(data);
  if (!g->may_close) on_delete(nullptr, nullptr, g);
  return G_SOURCE_CONTINUE;
}

void close_on_stop_signals(CloseGuard* g) {
  if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  g->signal_watch = g_unix_fd_add(signal_pipe[0], G_IO_IN, on_stop_signalled, g);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* g = static_cast<CloseGuard*>(data);
  stop_waiting(g);
  if (g->signal_watch) g_source_remove(g->signal_watch);
  g->signal_watch = 0;
}

}  // namespace

void finish_page_before_close(GtkWindow* window, WebKitWebView* view) {
  auto* g = new CloseGuard{};
  g->window = window;
  g->view = view;
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), g);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), g);
  close_on_stop_signals(g);
  g_object_set_data_full(G_OBJECT(window), "qm-close-guard", g, [](gpointer g) { delete static_cast<CloseGuard*>(g); });
}

}  // namespace qm::shell
