#include "shell/key_order.h"

#include <deque>

namespace qm::shell {
namespace {

// The page says when a press has reached it. Capturing on the window sees the
// press before any handler of the page can stop it.
constexpr const char* kPressScript = R"JS(
window.addEventListener("pointerdown", () => {
  try { window.webkit.messageHandlers.qmPress.postMessage(0); } catch (e) {}
}, true);
)JS";

// A press the page never reports (a page that is being replaced, say) must not
// hold the keys for ever: when the page has reported nothing for this long
// while presses are outstanding, the held keys go on.
constexpr guint kGiveUpMs = 3000;

// A key waits for the presses that came before it, and only for those.
struct HeldKey {
  GdkEvent* event;
  unsigned long after;  // presses sent on before this key
};

// What tells one key event from another: the web view hands a key the page
// did not use back to the window as the same event, which must pass, not be
// held and typed a second time.
struct KeyStamp {
  GdkEventType type;
  guint32 time;
  guint16 code;
  bool operator==(const KeyStamp&) const = default;
};

KeyStamp stamp_of(const GdkEventKey* e) { return {e->type, e->time, e->hardware_keycode}; }

struct KeyOrder {
  GtkWidget* view = nullptr;
  std::deque<KeyStamp> passed;  // the latest keys handed to the web view
  unsigned long sent = 0;      // presses sent on to the page
  unsigned long reported = 0;  // presses the page has reported
  std::deque<HeldKey> held;
  bool replaying = false;
  guint give_up = 0;
};

void remember_passed(KeyOrder* order, const GdkEventKey* e) {
  order->passed.push_back(stamp_of(e));
  if (order->passed.size() > 64) order->passed.pop_front();
}

// Replays, in order, every held key whose presses have all reached the page.
void release_ready(KeyOrder* order) {
  order->replaying = true;
  while (!order->held.empty() && order->held.front().after <= order->reported) {
    GdkEvent* event = order->held.front().event;
    order->held.pop_front();
    remember_passed(order, &event->key);
    gtk_widget_event(order->view, event);
    gdk_event_free(event);
  }
  order->replaying = false;
}

gboolean on_give_up(gpointer data) {
  auto* order = static_cast<KeyOrder*>(data);
  order->give_up = 0;
  order->reported = order->sent;
  release_ready(order);
  return G_SOURCE_REMOVE;
}

void wait_for_page(KeyOrder* order) {
  if (order->give_up) g_source_remove(order->give_up);
  order->give_up = order->reported < order->sent ? g_timeout_add(kGiveUpMs, on_give_up, order) : 0;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* order = static_cast<KeyOrder*>(data);
  // Only a press with no other button down becomes a pointer press in the page.
  constexpr guint kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;
  if (event->type != GDK_BUTTON_PRESS || (event->state & kButtons) != 0) return FALSE;
  ++order->sent;
  wait_for_page(order);
  return FALSE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* order = static_cast<KeyOrder*>(data);
  if (order->replaying) return FALSE;
  for (const KeyStamp& seen : order->passed) {
    if (seen == stamp_of(event)) return FALSE;  // handed back by the web view
  }
  if (order->reported >= order->sent && order->held.empty()) {
    remember_passed(order, event);
    return FALSE;
  }
  order->held.push_back({gdk_event_copy(reinterpret_cast<GdkEvent*>(event)), order->sent});
  return TRUE;
}

void on_reported(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* order = static_cast<KeyOrder*>(data);
  if (order->reported < order->sent) ++order->reported;
  wait_for_page(order);
  release_ready(order);
}

// A new page reports nothing of the presses the old one was sent.
void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* order = static_cast<KeyOrder*>(data);
  if (event != WEBKIT_LOAD_STARTED) return;
  order->reported = order->sent;
  wait_for_page(order);
  release_ready(order);
}

void on_destroy(gpointer data) {
  auto* order = static_cast<KeyOrder*>(data);
  if (order->give_up) g_source_remove(order->give_up);
  for (const HeldKey& key : order->held) gdk_event_free(key.event);
  delete order;
}

}  // namespace

void keep_keys_behind_presses(WebKitWebView* view, WebKitUserContentManager* content) {
  auto* order = new KeyOrder{};
  order->view = GTK_WIDGET(view);
  WebKitUserScript* script = webkit_user_script_new(kPressScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::qmPress", G_CALLBACK(on_reported), order);
  webkit_user_content_manager_register_script_message_handler(content, "qmPress");
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), order);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), order);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key), order);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), order);
  // The record lives as long as the view.
  g_object_set_data_full(G_OBJECT(view), "qm-key-order", order, on_destroy);
}

}  // namespace qm::shell
