#include <webkit2/webkit2.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "base/folders.h"
#include "shell/boot_script.h"
#include "shell/close_guard.h"
#include "shell/dialogs.h"
#include "shell/ipc_server.h"
#include "shell/key_order.h"
#include "shell/page_recovery.h"
#include "shell/shell.h"

namespace qm::shell {
namespace {

constexpr const char* kPageRoot = "qm://app/";

// The web engine measures its page's memory by reading /proc/self/smaps on
// the page's own thread, every 30 s by default. A library of thousands of
// photos gives the page tens of thousands of mappings, and each reading then
// freezes the page for about 100 ms (more as the library grows). The page
// holds large pictures by design; a low-memory signal from the system still
// reaches it at once, as that is watched by the engine's main process.
constexpr double kPageMemoryPollSeconds = 3600;

// The engine's processes for the window's page, keeping their data under ours.
WebKitWebContext* make_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kPageMemoryPollSeconds);
  auto* web = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return web;
}

class WindowHooks : public ShellHooks {
 public:
  Status set_title(const std::string& label, const std::string& title) override {
    if (label != "main" || !window) return fail("window not found");
    gtk_window_set_title(window, title.c_str());
    return ok_status();
  }
  void exit(int code) override {
    status = code;
    if (window) gtk_widget_destroy(GTK_WIDGET(window));
  }
  void dialog(const std::string& command, const Json& args, Reply reply) override {
    show_dialog(window, command, args, std::move(reply));
  }
  GtkWindow* window = nullptr;
  int status = 0;
};

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const AppContext*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr);
  const bool ours = uri && g_strcmp0(g_uri_get_host(uri), "app") == 0;
  const std::string path = uri && g_uri_get_path(uri) ? g_uri_get_path(uri) : "/";
  if (uri) g_uri_unref(uri);
  std::optional<ServedAsset> asset;
  if (ours) asset = find_asset(context->assets, path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new Bytes(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer b) { delete static_cast<Bytes*>(b); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, asset->media_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header list replaces the response's headers as the page sees them,
  // so the type goes in it too: fetch() answers carry none otherwise, and
  // WebAssembly is compiled while it streams in only when its response says
  // "application/wasm".
  soup_message_headers_append(headers, "Content-Type", asset->media_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// Only the embedded page may be shown; other sites, new windows and dropped
// files never replace it.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !g_str_has_prefix(uri, kPageRoot)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// With QM_SHELL_PROBE set, the page reports once it has loaded whether it
// has WebGL2 and whether a command round trip works; the window suite reads
// the report from standard output.
constexpr const char* kProbeScript = R"JS(
window.addEventListener("load", async () => {
  const report = { origin: location.origin, webgl2: !!document.createElement("canvas").getContext("webgl2"),
                   isolated: globalThis.crossOriginIsolated === true, sharedMemory: typeof SharedArrayBuffer === "function" };
  report.stored = localStorage.getItem("qm-probe");
  localStorage.setItem("qm-probe", "kept");
  try {
    const ipc = window.__QM_IPC__;
    const r = await fetch(ipc.base + "/ipc/" + encodeURIComponent("plugin:app|version"), {
      method: "POST", headers: { "content-type": "application/json", "qm-token": ipc.token }, body: "{}" });
    report.version = await r.json();
  } catch (e) { report.error = String(e); }
  setTimeout(() => {
    report.root = document.getElementById("root")?.childElementCount ?? 0;
    window.webkit.messageHandlers.qmProbe.postMessage(JSON.stringify(report));
  }, 500);
});
)JS";

// With QM_SHELL_PROBE_RUN also set, the page runs that text as the body of an
// async function a second after it has loaded, and reports what it returned
// (or its error) as one "probe-run" line: the window suite drives the real
// web view's behaviour this way.
std::string probe_run_script(const char* body) {
  return std::string(R"JS(
window.addEventListener("load", () => setTimeout(async () => {
  const out = {};
  try { out.value = await (async () => {
)JS") + body + R"JS(
  })(); } catch (e) { out.error = String((e && e.message) || e); }
  window.webkit.messageHandlers.qmProbeRun.postMessage(JSON.stringify(out));
}, 1000));
)JS";
}

// With QM_SHELL_PROBE=keys the page also lays a text field over its top-left
// corner, stays busy most of the time, and reports every key press it saw with
// whether the field had it, once "z" arrives.
constexpr const char* kKeysProbeScript = R"JS(
window.addEventListener("load", () => {
  const field = document.createElement("input");
  field.style.cssText = "position:fixed;left:0;top:0;width:400px;height:80px;z-index:2147483647";
  document.body.appendChild(field);
  const seen = [];
  // Each round starts with the focus away from the field, so only a click puts it there.
  window.addEventListener("keydown", (e) => {
    seen.push([e.key, e.target === field]);
    field.blur();
    if (e.key === "z") window.webkit.messageHandlers.qmProbe.postMessage(JSON.stringify({ keys: seen }));
  }, true);
  setInterval(() => { const end = performance.now() + 250; while (performance.now() < end) {} }, 20);
});
)JS";

void print_probe(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer prefix) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s %s\n", static_cast<const char*>(prefix), text);
  std::fflush(stdout);
  g_free(text);
}

// The product icon of the page doubles as the window icon, when the build has one.
void set_icon_from_assets(GtkWindow* window, AssetTable assets) {
  auto icon = find_asset(assets, "/favicon.svg");
  if (!icon || icon->key != "/favicon.svg") return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_set_size(loader, 128, 128);
  const bool ok = gdk_pixbuf_loader_write(loader, icon->bytes.data(), icon->bytes.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
  if (ok) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

int run_window(const AppContext& context) {
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "error while running Quillmere: no display is available (use --serve to run without a window)\n";
    return 101;
  }
  const WindowSettings& settings = context.config.windows.at(0);
  WindowHooks hooks;
  AppState state(context, hooks);
  IpcServer server(state, false);
  if (auto started = server.start(); !started) {
    std::cerr << "error while running Quillmere: " << started.error() << "\n";
    return 101;
  }

  // A profile of our own, the same on every run, so local storage survives.
  const std::string data_dir = (app_data_dir() / "webview").string();
  const std::string cache_dir = (app_cache_dir() / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web = make_web_context(data);
  webkit_web_context_register_uri_scheme(web, "qm", serve_scheme, const_cast<AppContext*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, "qm");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qm");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (g_getenv("QM_SHELL_PROBE")) {
    WebKitUserScript* probe = webkit_user_script_new(kProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
    if (std::string(g_getenv("QM_SHELL_PROBE")) == "keys") {
      WebKitUserScript* keys = webkit_user_script_new(kKeysProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, keys);
      webkit_user_script_unref(keys);
    }
    g_signal_connect(content, "script-message-received::qmProbe", G_CALLBACK(print_probe),
                     const_cast<char*>("probe"));
    webkit_user_content_manager_register_script_message_handler(content, "qmProbe");
    if (const char* run = g_getenv("QM_SHELL_PROBE_RUN")) {
      const std::string text = probe_run_script(run);
      WebKitUserScript* runner = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, runner);
      webkit_user_script_unref(runner);
      g_signal_connect(content, "script-message-received::qmProbeRun", G_CALLBACK(print_probe),
                       const_cast<char*>("probe-run"));
      webkit_user_content_manager_register_script_message_handler(content, "qmProbeRun");
    }
  }

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager",
                                            content, nullptr));
  WebKitSettings* ws = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_webgl(ws, TRUE);
  webkit_settings_set_enable_developer_extras(ws, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
  keep_keys_behind_presses(WEBKIT_WEB_VIEW(view), content);
  // The shell takes dropped files: the page handles no drops and never navigates to one.
  gtk_drag_dest_unset(view);
  GtkWidget* page = recover_page_faults(WEBKIT_WEB_VIEW(view), content,
                                        {window_boot_script(server.port(), server.token(), false),
                                         window_boot_script(server.port(), server.token(), true), kPageRoot},
                                        g_getenv("QM_SHELL_PROBE") != nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  hooks.window = GTK_WINDOW(window);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(settings.width), static_cast<int>(settings.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(settings.min_width.value_or(0));
  hints.min_height = static_cast<int>(settings.min_height.value_or(0));
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), settings.decorations);
  gtk_window_set_role(GTK_WINDOW(window), settings.label.c_str());
  set_icon_from_assets(GTK_WINDOW(window), context.assets);
  gtk_container_add(GTK_CONTAINER(window), page);
  finish_page_before_close(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer hooks) {
                     static_cast<WindowHooks*>(hooks)->window = nullptr;
                     gtk_main_quit();
                   }),
                   &hooks);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kPageRoot);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(web);
  g_object_unref(data);
  return hooks.status;
}

}  // namespace qm::shell
