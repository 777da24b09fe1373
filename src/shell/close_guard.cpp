#include "shell/close_guard.h"

namespace qm::shell {
namespace {

constexpr const char* kBeforeClose = R"JS(
const before = window.__QM_BEFORE_CLOSE__;
if (typeof before === "function") await before();
)JS";

struct CloseGuard {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GCancellable* asked = nullptr;  // the question to the page, while it is open
  guint wait_over = 0;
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

void on_destroy(GtkWidget*, gpointer data) { stop_waiting(static_cast<CloseGuard*>(data)); }

}  // namespace

void finish_page_before_close(GtkWindow* window, WebKitWebView* view) {
  auto* g = new CloseGuard{};
  g->window = window;
  g->view = view;
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), g);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), g);
  g_object_set_data_full(G_OBJECT(window), "qm-close-guard", g, [](gpointer g) { delete static_cast<CloseGuard*>(g); });
}

}  // namespace qm::shell
