#include "shell/ipc_server.h"

#include <sys/random.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "command/base64.h"
#include "command/headers.h"
#include "command/json_arguments.h"
#include "shell/boot_script.h"

namespace qm::shell {
namespace {

constexpr const char* kAppOrigin = "qm://app";

void set_common_headers(SoupServerMessage* msg) {
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(h, "Cache-Control", "no-store");
}

void answer_text(SoupServerMessage* msg, guint status, const std::string& text) {
  soup_server_message_set_status(msg, status, nullptr);
  set_common_headers(msg);
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(), text.size());
}

const char* header(SoupServerMessage* msg, const char* name) {
  return soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
}

// Answers a finished command on the main thread and lets libsoup send it.
struct PendingAnswer {
  SoupServerMessage* msg;
  CommandResult result;
  bool cors;
};

void deliver(PendingAnswer& p) {
  SoupServerMessage* msg = p.msg;
  if (p.cors) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Access-Control-Allow-Origin",
                                 kAppOrigin);
  }
  if (!p.result.ok()) {
    answer_text(msg, 400, p.result.error());
  } else if (auto* json = std::get_if<Json>(&*p.result)) {
    const std::string text = json->dump(-1, ' ', false, Json::error_handler_t::replace);
    soup_server_message_set_status(msg, 200, nullptr);
    set_common_headers(msg);
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
  } else {
    auto* bytes = new Bytes(std::move(std::get<Bytes>(*p.result)));
    soup_server_message_set_status(msg, 200, nullptr);
    set_common_headers(msg);
    // The answer's bytes are handed over without a copy and freed by libsoup.
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer b) { delete static_cast<Bytes*>(b); }, bytes);
    soup_message_headers_set_content_type(soup_server_message_get_response_headers(msg), "application/octet-stream",
                                          nullptr);
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), body);
    g_bytes_unref(body);
  }
  soup_server_message_unpause(msg);
  g_object_unref(msg);
}

}  // namespace

std::string allowed_request_headers(std::string_view asked) {
  std::string allowed = "qm-token, content-type";
  while (!asked.empty()) {
    const auto comma = asked.find(',');
    std::string_view name = asked.substr(0, comma);
    asked = comma == std::string_view::npos ? std::string_view{} : asked.substr(comma + 1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool token_chars = !lower.empty() && lower.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
    if (token_chars && lower.starts_with("x-")) allowed += ", " + lower;
  }
  return allowed;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string new_token() {
  Bytes raw(32);
  std::size_t got = 0;
  while (got < raw.size()) {
    ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return base64url_encode(raw);
}

IpcServer::IpcServer(AppState& state, bool serve_page)
    : state_(state), serve_page_(serve_page), token_(new_token()) {}

IpcServer::~IpcServer() {
  if (server_) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
}

Status IpcServer::start() {
  server_ = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server_, nullptr, &IpcServer::on_request, this, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("The IPC server could not start: " + text);
  }
  GSList* uris = soup_server_get_uris(server_);
  if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port_ <= 0) return fail(std::string("The IPC server has no port."));
  return ok_status();
}

std::string IpcServer::page_origin() const {
  return serve_page_ ? "http://127.0.0.1:" + std::to_string(port_) : kAppOrigin;
}

void IpcServer::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
  static_cast<IpcServer*>(self)->handle(msg, path);
}

void IpcServer::handle(SoupServerMessage* msg, const char* path) {
  // A page of any other site could reach this port through DNS rebinding; the
  // Host check stops that before the token is even looked at.
  const char* host = header(msg, "Host");
  if (!host || std::string(host) != "127.0.0.1:" + std::to_string(port_)) {
    return answer_text(msg, 403, "Forbidden");
  }
  const std::string method = soup_server_message_get_method(msg);
  const std::string_view p = path ? path : "/";
  const char* origin_header = header(msg, "Origin");
  const std::string origin = origin_header ? origin_header : "";

  if (p.starts_with("/ipc/")) {
    if (method == "OPTIONS") {
      // CORS is offered to the window's page only.
      if (origin != kAppOrigin || serve_page_) return answer_text(msg, 403, "Forbidden");
      SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
      soup_message_headers_replace(h, "Access-Control-Allow-Origin", kAppOrigin);
      soup_message_headers_replace(h, "Access-Control-Allow-Methods", "POST");
      const char* asked = header(msg, "Access-Control-Request-Headers");
      soup_message_headers_replace(h, "Access-Control-Allow-Headers", allowed_request_headers(asked ? asked : "").c_str());
      soup_message_headers_replace(h, "Access-Control-Max-Age", "600");
      soup_message_headers_replace(h, "Vary", "Origin");
      soup_server_message_set_status(msg, 204, nullptr);
      set_common_headers(msg);
      return;
    }
    if (method != "POST") return answer_text(msg, 405, "Method Not Allowed");
    if (origin != page_origin()) return answer_text(msg, 403, "Forbidden");
    const char* token = header(msg, "qm-token");
    if (!token || !same_secret(token, token_)) return answer_text(msg, 403, "Forbidden");
    // The raw path keeps its escapes, so a command name may hold "/" or "|".
    GUri* uri = soup_server_message_get_uri(msg);
    const char* raw = g_uri_get_path(uri);
    std::string_view encoded = raw ? raw : "";
    encoded.remove_prefix(std::min<std::size_t>(encoded.size(), 5));
    return handle_ipc(msg, percent_decode(encoded), origin);
  }
  if (serve_page_ && (method == "GET" || method == "HEAD")) return handle_page(msg, path);
  answer_text(msg, 404, "Not Found");
}

void IpcServer::handle_ipc(SoupServerMessage* msg, const std::string& name, const std::string& origin) {
  Request request;
  request.command = name;
  SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
  soup_message_headers_foreach(
      in,
      [](const char* key, const char* value, gpointer out) {
        static_cast<Request*>(out)->headers.emplace_back(key, value);
      },
      &request);

  // The body arrives in chunks; it is gathered once into the request's own
  // buffer, which then moves on to the command without further copies.
  SoupMessageBody* received = soup_server_message_get_request_body(msg);
  Bytes raw;
  if (received->length > 0) raw.reserve(static_cast<std::size_t>(received->length));
  for (goffset offset = 0;;) {
    GBytes* chunk = soup_message_body_get_chunk(received, offset);
    if (!chunk) break;
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
    if (size == 0) {
      g_bytes_unref(chunk);
      break;
    }
    raw.insert(raw.end(), data, data + size);
    offset += static_cast<goffset>(size);
    g_bytes_unref(chunk);
  }
  const char* type = soup_message_headers_get_content_type(in, nullptr);
  const bool cors = !serve_page_;
  if (type && std::strcmp(type, "application/octet-stream") == 0) {
    request.payload = std::move(raw);
  } else {
    auto args = parse_json_arguments(name, raw);
    if (!args) {
      if (cors) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Access-Control-Allow-Origin",
                                     kAppOrigin);
      }
      return answer_text(msg, 400, args.error());
    }
    request.payload = std::move(*args);
  }

  Caller caller{origin == page_origin(), "main"};
  g_object_ref(msg);
  soup_server_message_pause(msg);
  handle_request(std::move(request),
                 [msg, cors](CommandResult result) {
                   auto* pending = new PendingAnswer{msg, std::move(result), cors};
                   if (g_main_context_is_owner(g_main_context_default())) {
                     deliver(*pending);
                     delete pending;
                     return;
                   }
                   g_idle_add_full(
                       G_PRIORITY_DEFAULT,
                       [](gpointer p) -> gboolean {
                         deliver(*static_cast<PendingAnswer*>(p));
                         return G_SOURCE_REMOVE;
                       },
                       pending, [](gpointer p) { delete static_cast<PendingAnswer*>(p); });
                 },
                 caller, state_);
}

void IpcServer::handle_page(SoupServerMessage* msg, const char* path) {
  auto asset = find_asset(state_.context.assets, path ? path : "/");
  if (!asset) return answer_text(msg, 404, "Not Found");
  std::string type = asset->media_type;
  if (type.starts_with("text/") || type == "image/svg+xml") type += "; charset=utf-8";
  if (asset->key == "/index.html") {
    // The boot script must run before the page's module script.
    std::string html(asset->bytes.begin(), asset->bytes.end());
    const std::string script = "<script>" + serve_boot_script() + "</script>";
    const auto head = html.find("<head>");
    html.insert(head == std::string::npos ? 0 : head + 6, script);
    asset->bytes.assign(html.begin(), html.end());
  }
  soup_server_message_set_status(msg, 200, nullptr);
  set_common_headers(msg);
  soup_server_message_set_response(msg, type.c_str(), SOUP_MEMORY_COPY,
                                   reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size());
}

}  // namespace qm::shell
