#include "shell/page_recovery.h"

#include <cstdio>

#include "command/json.h"

namespace qm::shell {
namespace {

struct Recovery {
  WebKitWebView* view = nullptr;  // held, so that its handlers can be taken off after it is destroyed
  WebKitUserContentManager* content = nullptr;
  PageBoot boot;
  bool report = false;
  WebKitUserScript* script = nullptr;  // the boot script the next load gets
  bool after_fault = false;            // that script tells the page it was reloaded after a fault
  bool fault_page_committed = false;   // the page so told has begun to load
  gint64 reloaded_at = -1;             // monotonic time of the last reload after a fault
  GtkWidget* bar = nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* reload = nullptr;
  bool announce = false;  // report the notice once its button has a place
  guint settle = 0;
};

constexpr guint kSettleMs = 300;

void use_boot(Recovery* r, bool after_fault) {
  if (r->script && r->after_fault == after_fault) return;
  if (r->script) {
    webkit_user_content_manager_remove_script(r->content, r->script);
    webkit_user_script_unref(r->script);
  }
  const std::string& text = after_fault ? r->boot.after_fault : r->boot.normal;
  r->script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(r->content, r->script);
  r->after_fault = after_fault;
  r->fault_page_committed = false;
}

void reload_after_fault(Recovery* r) {
  r->announce = false;
  if (r->settle) g_source_remove(r->settle);
  r->settle = 0;
  gtk_widget_hide(r->bar);
  use_boot(r, true);
  r->reloaded_at = g_get_monotonic_time();
  webkit_web_view_load_uri(r->view, r->boot.uri.c_str());
}

// The bar slides in, so the button's place is reported once it has stayed put for a moment.
gboolean report_notice(gpointer data) {
  auto* r = static_cast<Recovery*>(data);
  GtkAllocation place;
  gtk_widget_get_allocation(r->reload, &place);
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(r->reload, gtk_widget_get_toplevel(r->reload), 0, 0, &x, &y);
  if (!gtk_widget_get_mapped(r->reload) || place.width <= 1 || y < 0) return G_SOURCE_CONTINUE;
  r->settle = 0;
  r->announce = false;
  const Json line = {{"shellNotice", gtk_label_get_text(GTK_LABEL(r->label))},
                     {"reload", {x, y, place.width, place.height}}};
  std::printf("probe %s\n", line.dump().c_str());
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

void report_when_settled(Recovery* r) {
  if (r->settle) g_source_remove(r->settle);
  r->settle = g_timeout_add(kSettleMs, report_notice, r);
}

void on_reload_placed(GtkWidget*, GdkRectangle*, gpointer data) {
  auto* r = static_cast<Recovery*>(data);
  if (r->announce) report_when_settled(r);
}

void on_reload_asked(GtkInfoBar*, int, gpointer data) { reload_after_fault(static_cast<Recovery*>(data)); }

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* r = static_cast<Recovery*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (r->reloaded_at < 0 || g_get_monotonic_time() - r->reloaded_at >= kFaultWindowUs) {
    reload_after_fault(r);
    return;
  }
  gtk_widget_show(r->bar);
  gtk_widget_grab_focus(r->reload);
  r->announce = r->report;
  if (r->announce) report_when_settled(r);
}

// The script is taken back once the page it told has loaded, so that a later
// load of the page's own is not reported as a fault; a load that was under
// way when the process died may still end after the reload began, which is
// why the new page must have been committed first.
void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* r = static_cast<Recovery*>(data);
  if (!r->after_fault) return;
  if (event == WEBKIT_LOAD_COMMITTED) r->fault_page_committed = true;
  if (event == WEBKIT_LOAD_FINISHED && r->fault_page_committed) use_boot(r, false);
}

void forget(gpointer data) {
  auto* r = static_cast<Recovery*>(data);
  g_signal_handlers_disconnect_by_data(r->view, r);
  if (r->settle) g_source_remove(r->settle);
  if (r->script) webkit_user_script_unref(r->script);
  g_object_unref(r->content);
  g_object_unref(r->view);
  delete r;
}

}  // namespace

GtkWidget* recover_page_faults(WebKitWebView* view, WebKitUserContentManager* content, PageBoot boot, bool report) {
  auto* r = new Recovery{};
  r->view = WEBKIT_WEB_VIEW(g_object_ref(view));
  r->content = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content));
  r->boot = std::move(boot);
  r->report = report;
  use_boot(r, false);

  r->bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(r->bar), GTK_MESSAGE_WARNING);
  r->label = gtk_label_new(kFaultNotice);
  gtk_label_set_xalign(GTK_LABEL(r->label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(r->bar))), r->label);
  gtk_widget_show(r->label);
  r->reload = gtk_info_bar_add_button(GTK_INFO_BAR(r->bar), "Reload", GTK_RESPONSE_ACCEPT);
  // The bar waits hidden until the page cannot speak for itself.
  gtk_widget_set_no_show_all(r->bar, TRUE);
  g_signal_connect(r->bar, "response", G_CALLBACK(on_reload_asked), r);
  g_signal_connect_after(r->reload, "size-allocate", G_CALLBACK(on_reload_placed), r);

  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), r);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), r);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), r->bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
  g_object_set_data_full(G_OBJECT(column), "qm-page-recovery", r, forget);
  return column;
}

}  // namespace qm::shell
