#include "shell/ipc_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>

#include "command/base64.h"
#include "command/headers.h"
#include "command/json_arguments.h"
#include "shell/boot_script.h"
#include "shell/request_body.h"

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

// The body gathered for an accepted IPC request, kept on its message.
constexpr const char* kBodyKey = "qm-request-body";
// A refused request's body up to this size is read and dropped so that the
// refusal reaches the client; a larger or open-ended one is not read at all.
constexpr goffset kSmallBody = 64 * 1024;
// Body bytes read in one go before the other connections get their turn.
constexpr std::size_t kReadTurn = 1 << 20;

using ContextRef = std::shared_ptr<GMainContext>;

// Answers a finished command on the server's thread and lets libsoup send it.
struct PendingAnswer {
  SoupServerMessage* msg;
  CommandResult result;
  bool cors;
};

// One accepted command on its way to the main thread.
struct Dispatch {
  Request request;
  SoupServerMessage* msg;
  bool cors;
  Caller caller;
  AppState& state;
  ContextRef server;
};

// A byte answer (either storage) as the response body.
template <class Buffer>
void answer_bytes(SoupServerMessage* msg, Buffer&& answer) {
  soup_server_message_set_status(msg, 200, nullptr);
  set_common_headers(msg);
  soup_message_headers_set_content_type(soup_server_message_get_response_headers(msg), "application/octet-stream",
                                        nullptr);
  // libsoup refuses an empty chunk; an empty answer is just no body.
  if (answer.empty()) return;
  auto* bytes = new std::decay_t<Buffer>(std::move(answer));
  // The answer's bytes are handed over without a copy and freed by libsoup.
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer b) { delete static_cast<std::decay_t<Buffer>*>(b); }, bytes);
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), body);
  g_bytes_unref(body);
}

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
  } else if (auto* bytes = std::get_if<Bytes>(&*p.result)) {
    answer_bytes(msg, std::move(*bytes));
  } else {
    answer_bytes(msg, std::move(std::get<UnfilledBytes>(*p.result)));
  }
  soup_server_message_unpause(msg);
  g_object_unref(msg);
}

// Runs one command on the main thread; its answer goes back to the server's.
void run_dispatch(Dispatch& d) {
  SoupServerMessage* msg = d.msg;
  const bool cors = d.cors;
  ContextRef server = d.server;
  handle_request(std::move(d.request),
                 [msg, cors, server](CommandResult result) {
                   auto* pending = new PendingAnswer{msg, std::move(result), cors};
                   g_main_context_invoke_full(
                       server.get(), G_PRIORITY_DEFAULT,
                       [](gpointer p) -> gboolean {
                         deliver(*static_cast<PendingAnswer*>(p));
                         return G_SOURCE_REMOVE;
                       },
                       pending, [](gpointer p) { delete static_cast<PendingAnswer*>(p); });
                 },
                 d.caller, d.state);
}

int port_of(GSocketAddress* address) {
  return address && G_IS_INET_SOCKET_ADDRESS(address) ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address))
                                                       : -1;
}

const char* reason_of(guint status) {
  switch (status) {
    case 403: return "Forbidden";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    default: return "Bad Request";
  }
}

}  // namespace

// A refused client may still be sending its body. Closing with that data
// unread would reset the connection and lose the refusal, so the server ends
// its side and reads and drops what comes for a moment (`linger_ms` from the
// refusal, at most 16 MiB) before closing.
struct IpcServer::Connection {
  enum class Phase { idle, reading, handling, lingering };
  GSocketConnection* stream;
  GSocket* socket;  // owned by the stream
  // Handed to libsoup with the stream, which gives it back with each request
  // read from it: the connection's key. Any 127.0.0.0/8 address can connect,
  // so the client's port alone would not tell two connections apart.
  GSocketAddress* remote;
  Phase phase = Phase::idle;
  gint64 since;  // last progress (lingering: the refusal), monotonic microseconds
  bool closing = false;  // shut down; libsoup closes it on seeing the end
  bool trusted = false;  // a request on it presented the token
  // While lingering: the stream taken from libsoup and what drains it.
  GIOStream* stolen = nullptr;
  GSource* drain = nullptr;
  std::size_t drain_budget = 16 << 20;

  bool held() const { return !g_io_stream_is_closed(G_IO_STREAM(stream)); }
  bool open() const { return !closing && phase != Phase::lingering && held(); }
  // The page's own connections wait between requests for as long as its web
  // engine keeps them. Closing one as idle races the engine taking it for its
  // next request, and a request sent into a closing connection fails (a save
  // would report "Load failed"); the cap still closes them, last.
  bool kept_for_the_page() const { return trusted && phase == Phase::idle; }
  // The client has closed its end of a connection waiting for its next
  // request. libsoup lets go of such a connection without closing it, and the
  // reference kept here would hold its descriptor (and a place under the cap)
  // for good. A peek takes nothing from what libsoup reads.
  bool left_by_client() const {
    if (phase != Phase::idle || closing || !held()) return false;
    char byte;
    const ssize_t n = ::recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && (errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE));
  }
};

namespace {

// Connections taken in one turn of accepting, each of which may shut down
// another to make room: at most half the cap.
std::size_t accept_turn(const IpcLimits& limits) {
  return std::clamp<std::size_t>(limits.max_connections / 2, 1, 64);
}

}  // namespace

std::size_t descriptors_held(const IpcLimits& limits) {
  return limits.max_connections + accept_turn(limits) + limits.max_lingering;
}

IpcLimits fit_to_descriptors(IpcLimits limits, std::uint64_t open_max) {
  const std::uint64_t share = open_max / 2;
  // Reckoned with the largest turn, half the cap, so that the scaled limits
  // fit whatever their turn comes to.
  const std::uint64_t wanted = limits.max_connections + limits.max_connections / 2 + limits.max_lingering;
  if (descriptors_held(limits) <= share) return limits;
  const auto scaled = [&](std::size_t n) {
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, n * share / wanted));
  };
  limits.max_connections = scaled(limits.max_connections);
  limits.max_lingering = scaled(limits.max_lingering);
  return limits;
}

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

IpcServer::IpcServer(AppState& state, bool serve_page, IpcLimits limits)
    : state_(state), serve_page_(serve_page), limits_(limits), token_(new_token()) {}

IpcServer::~IpcServer() {
  if (thread_.joinable()) {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  if (context_) g_main_context_push_thread_default(context_);
  for (GSource** source : {&accept_source_, &retry_source_, &sweep_source_}) {
    if (*source) {
      g_source_destroy(*source);
      g_source_unref(*source);
      *source = nullptr;
    }
  }
  if (server_) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  for (Connection& c : connections_) {
    end_lingering(c);
    g_io_stream_close(G_IO_STREAM(c.stream), nullptr, nullptr);
    g_object_unref(c.stream);
    g_object_unref(c.remote);
  }
  connections_.clear();
  if (keepalive_peer_ >= 0) close(keepalive_peer_);
  if (listener_) {
    g_socket_close(listener_, nullptr);
    g_object_unref(listener_);
  }
  if (context_) {
    g_main_context_pop_thread_default(context_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
}

Status IpcServer::start() {
  rlimit open_max{};
  if (getrlimit(RLIMIT_NOFILE, &open_max) == 0 && open_max.rlim_cur != RLIM_INFINITY) {
    limits_ = fit_to_descriptors(limits_, open_max.rlim_cur);
  }
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  g_main_context_push_thread_default(context_);
  server_ = soup_server_new(nullptr, nullptr);
  soup_server_add_early_handler(server_, nullptr, &IpcServer::on_headers, this, nullptr);
  soup_server_add_handler(server_, nullptr, &IpcServer::on_request, this, nullptr);
  g_signal_connect(server_, "request-started",
                   G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer self) {
                     static_cast<IpcServer*>(self)->track(msg);
                   }),
                   this);

  // The listening socket is our own: libsoup's listener stops for good at
  // the first failed accept.
  GError* error = nullptr;
  listener_ = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  // A queued connection costs no descriptor. A short queue, kept full by a
  // client that opens connections as fast as they are closed, would drop
  // the page's connection attempt, which the system retries only a second
  // later; this one holds thousands (as many as the system allows).
  if (listener_) g_socket_set_listen_backlog(listener_, 4096);
  const bool listening = listener_ && g_socket_bind(listener_, address, FALSE, &error) && g_socket_listen(listener_, &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (listening) {
    g_socket_set_blocking(listener_, FALSE);
    GSocketAddress* local = g_socket_get_local_address(listener_, &error);
    port_ = port_of(local);
    if (local) g_object_unref(local);
  }
  if (!listening || port_ <= 0) {
    g_main_context_pop_thread_default(context_);
    std::string text = error ? error->message : "no port";
    g_clear_error(&error);
    return fail("The IPC server could not start: " + text);
  }

  // libsoup keeps a connection alive after an answer only while the server
  // has a listener of its own. It gets one end of a silent socket pair: a
  // "listener" that never has anything to accept.
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
    keepalive_peer_ = pair[1];
    GSocket* silent = g_socket_new_from_fd(pair[0], nullptr);
    if (!silent || !soup_server_listen_socket(server_, silent, SoupServerListenOptions(0), nullptr)) close(pair[0]);
    if (silent) g_object_unref(silent);
  }

  watch_listener();
  sweep_source_ =
      g_timeout_source_new(std::clamp<guint>(std::min(limits_.idle_timeout_ms, limits_.linger_ms) / 4, 50, 1000));
  g_source_set_callback(sweep_source_, +[](gpointer self) -> gboolean {
                          static_cast<IpcServer*>(self)->sweep();
                          return G_SOURCE_CONTINUE;
                        },
                        this, nullptr);
  g_source_attach(sweep_source_, context_);
  g_main_context_pop_thread_default(context_);
  thread_ = std::thread([this] { run_loop(); });
  return ok_status();
}

void IpcServer::run_loop() {
  // libsoup ties each connection to the thread-default context it is accepted on.
  g_main_context_push_thread_default(context_);
  g_main_loop_run(loop_);
  g_main_context_pop_thread_default(context_);
}

void IpcServer::watch_listener() {
  accept_source_ = g_socket_create_source(listener_, G_IO_IN, nullptr);
  g_source_set_callback(accept_source_, G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer self) -> gboolean {
                          static_cast<IpcServer*>(self)->accept_ready();
                          return G_SOURCE_CONTINUE;
                        }),
                        this, nullptr);
  g_source_attach(accept_source_, context_);
}

void IpcServer::accept_ready() {
  const std::size_t turn = accept_turn(limits_);
  const std::size_t descriptors = descriptors_held(limits_);
  for (std::size_t accepted = 0; accepted < turn; ++accepted) {
    const auto open = std::count_if(connections_.begin(), connections_.end(), [](const Connection& c) { return c.open(); });
    // Connections their clients have left go before any the page still holds.
    if (static_cast<std::size_t>(open) >= limits_.max_connections && close_left_connections() == 0 && !evict_idle()) {
      return pause_accepting(50);
    }
    // Connections shut down a turn ago still hold their descriptors until
    // libsoup has seen them end, which takes a turn of the loop.
    const auto held = std::count_if(connections_.begin(), connections_.end(), [](const Connection& c) { return c.held(); });
    if (static_cast<std::size_t>(held) >= descriptors) return pause_accepting(10);
    GError* error = nullptr;
    GSocket* socket = g_socket_accept(listener_, nullptr, &error);
    if (!socket) {
      const bool drained = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      g_clear_error(&error);
      if (drained) return;
      // Out of descriptors (or a connection lost while queued): the listener
      // stays, an idle connection is closed to make room, and accepting
      // resumes shortly instead of spinning on the pending connection.
      evict_idle();
      return pause_accepting(100);
    }
    g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, TRUE, nullptr);
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
    GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
    g_object_unref(socket);  // the connection holds it
    if (local && remote) {
      connections_.push_back(Connection{.stream = stream,
                                        .socket = socket,
                                        .remote = G_SOCKET_ADDRESS(g_object_ref(remote)),
                                        .since = g_get_monotonic_time()});
      soup_server_accept_iostream(server_, G_IO_STREAM(stream), local, remote, nullptr);
    } else {
      g_io_stream_close(G_IO_STREAM(stream), nullptr, nullptr);
      g_object_unref(stream);
    }
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
  }
}

void IpcServer::pause_accepting(guint retry_ms) {
  if (accept_source_) {
    g_source_destroy(accept_source_);
    g_source_unref(accept_source_);
    accept_source_ = nullptr;
  }
  if (retry_source_) return;
  retry_source_ = g_timeout_source_new(retry_ms);
  g_source_set_callback(retry_source_, +[](gpointer p) -> gboolean {
                          auto* self = static_cast<IpcServer*>(p);
                          g_source_unref(self->retry_source_);
                          self->retry_source_ = nullptr;
                          self->watch_listener();
                          return G_SOURCE_REMOVE;
                        },
                        this, nullptr);
  g_source_attach(retry_source_, context_);
}

std::size_t IpcServer::close_left_connections() {
  std::size_t closed = 0;
  for (Connection& c : connections_) {
    if (!c.left_by_client()) continue;
    g_io_stream_close(G_IO_STREAM(c.stream), nullptr, nullptr);
    ++closed;
  }
  return closed;
}

bool IpcServer::evict_idle() {
  // The page's connections are the ones that presented the token; any other
  // idle one goes first.
  Connection* chosen = nullptr;
  for (Connection& c : connections_) {
    if (c.phase != Connection::Phase::idle || !c.open()) continue;
    if (!chosen || std::pair(c.trusted, c.since) < std::pair(chosen->trusted, chosen->since)) chosen = &c;
  }
  if (!chosen) return false;
  // A shutdown, not a close: libsoup still watches the descriptor, sees the
  // end of the stream and closes the connection itself.
  g_socket_shutdown(chosen->socket, TRUE, TRUE, nullptr);
  chosen->closing = true;
  return true;
}

void IpcServer::sweep() {
  close_left_connections();
  const gint64 now = g_get_monotonic_time();
  const gint64 idle = static_cast<gint64>(limits_.idle_timeout_ms) * 1000;
  const gint64 linger = static_cast<gint64>(limits_.linger_ms) * 1000;
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (!it->held()) {
      end_lingering(*it);
      g_object_unref(it->stream);
      g_object_unref(it->remote);
      it = connections_.erase(it);
      continue;
    }
    // A refused connection gets a fixed time, not a timer that each byte it
    // sends would start again.
    if (it->phase == Connection::Phase::lingering) {
      if (now - it->since > linger) end_lingering(*it);
    } else if (!it->closing && it->phase != Connection::Phase::handling && !it->kept_for_the_page() &&
               now - it->since > idle) {
      // A command being answered may wait on a dialog for minutes; everything
      // else that makes no progress is closed.
      g_socket_shutdown(it->socket, TRUE, TRUE, nullptr);
      it->closing = true;
    }
    ++it;
  }
}

IpcServer::Connection* IpcServer::connection_of(SoupServerMessage* msg) {
  GSocketAddress* remote = soup_server_message_get_remote_address(msg);
  for (Connection& c : connections_) {
    if (c.remote == remote) return c.held() ? &c : nullptr;
  }
  return nullptr;
}

void IpcServer::track(SoupServerMessage* msg) {
  // Runs after libsoup's own header checks, whether or not they refused.
  g_signal_connect(msg, "got-headers", G_CALLBACK(+[](SoupServerMessage* m, gpointer self) {
                     const guint status = soup_server_message_get_status(m);
                     if (status == 0 || status == 101) return;  // the early handler decides
                     // A request libsoup refused (a path with "..", say) would
                     // still have its body read and kept: keep none, and
                     // read no large one.
                     soup_message_body_set_accumulate(soup_server_message_get_request_body(m), FALSE);
                     SoupMessageHeaders* in = soup_server_message_get_request_headers(m);
                     const SoupEncoding encoding = soup_message_headers_get_encoding(in);
                     if (encoding == SOUP_ENCODING_CHUNKED || encoding == SOUP_ENCODING_EOF ||
                         (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
                          soup_message_headers_get_content_length(in) > kSmallBody)) {
                       static_cast<IpcServer*>(self)->refuse_and_close(m, 400, "Bad Request");
                     }
                   }),
                   this);
  g_signal_connect(msg, "got-chunk", G_CALLBACK(+[](SoupServerMessage* m, GBytes* chunk, gpointer self) {
                     auto* server = static_cast<IpcServer*>(self);
                     auto* body = static_cast<RequestBody*>(g_object_get_data(G_OBJECT(m), kBodyKey));
                     if (!body) return;
                     gsize size = 0;
                     const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
                     if (!body->append(ByteSpan(data, size))) {
                       g_object_set_data(G_OBJECT(m), kBodyKey, nullptr);
                       return server->refuse_and_close(m, 413, "The request is too large.");
                     }
                     if (Connection* c = server->connection_of(m)) c->since = g_get_monotonic_time();
                     // libsoup reads on for as long as data keeps coming; a
                     // pause for one turn of the loop lets the other
                     // connections (and new ones) be served meanwhile.
                     if (body->size() / kReadTurn != (body->size() - size) / kReadTurn) {
                       soup_server_message_pause(m);
                       soup_server_message_unpause(m);
                     }
                   }),
                   this);
  g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer self) {
                     Connection* c = static_cast<IpcServer*>(self)->connection_of(m);
                     if (c && c->phase != Connection::Phase::lingering) {
                       c->phase = Connection::Phase::idle;
                       c->since = g_get_monotonic_time();
                     }
                   }),
                   this);
}

void IpcServer::refuse_and_close(SoupServerMessage* msg, guint status, const char* text) {
  Connection* c = connection_of(msg);
  GIOStream* stream = soup_server_message_steal_connection(msg);
  if (!stream) return;
  const std::string body = text;
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) +
                             "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
                             "Connection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
  // A fresh connection's send buffer takes these few bytes at once; a client
  // that left it full gets what fits.
  GOutputStream* out = g_io_stream_get_output_stream(stream);
  if (G_IS_POLLABLE_OUTPUT_STREAM(out)) {
    g_pollable_output_stream_write_nonblocking(G_POLLABLE_OUTPUT_STREAM(out), answer.data(), answer.size(), nullptr,
                                               nullptr);
  }
  if (!c || limits_.max_lingering == 0) {
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (c) g_io_stream_close(G_IO_STREAM(c->stream), nullptr, nullptr);
    return;
  }
  Connection* oldest = nullptr;
  std::size_t lingering = 0;
  for (Connection& other : connections_) {
    if (other.phase != Connection::Phase::lingering || !other.held()) continue;
    ++lingering;
    if (!oldest || other.since < oldest->since) oldest = &other;
  }
  if (lingering >= limits_.max_lingering) end_lingering(*oldest);
  linger(*c, stream);
}

void IpcServer::linger(Connection& c, GIOStream* stolen) {
  c.phase = Connection::Phase::lingering;
  c.since = g_get_monotonic_time();
  c.stolen = stolen;
  g_socket_shutdown(c.socket, FALSE, TRUE, nullptr);
  c.drain = g_socket_create_source(c.socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
  g_source_set_callback(c.drain, G_SOURCE_FUNC(+[](GSocket* s, GIOCondition, gpointer p) -> gboolean {
                          auto& c = *static_cast<Connection*>(p);
                          char dropped[65536];
                          for (;;) {
                            GError* error = nullptr;
                            const gssize n = g_socket_receive_with_blocking(s, dropped, sizeof dropped, FALSE,
                                                                            nullptr, &error);
                            const bool later = n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
                            g_clear_error(&error);
                            if (later) return G_SOURCE_CONTINUE;
                            if (n <= 0 || static_cast<std::size_t>(n) >= c.drain_budget) break;
                            c.drain_budget -= static_cast<std::size_t>(n);
                          }
                          end_lingering(c);
                          return G_SOURCE_REMOVE;
                        }),
                        &c, nullptr);
  g_source_attach(c.drain, context_);
}

void IpcServer::end_lingering(Connection& c) {
  if (c.drain) {
    g_source_destroy(c.drain);
    g_source_unref(c.drain);
    c.drain = nullptr;
  }
  if (c.stolen) {
    g_io_stream_close(c.stolen, nullptr, nullptr);
    g_object_unref(c.stolen);
    c.stolen = nullptr;
    g_io_stream_close(G_IO_STREAM(c.stream), nullptr, nullptr);
  }
}

std::string IpcServer::page_origin() const {
  return serve_page_ ? "http://127.0.0.1:" + std::to_string(port_) : kAppOrigin;
}

void IpcServer::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
  static_cast<IpcServer*>(self)->handle(msg, path);
}

void IpcServer::on_headers(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
  static_cast<IpcServer*>(self)->check_headers(msg, path);
}

void IpcServer::check_headers(SoupServerMessage* msg, const char* path) {
  SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
  const SoupEncoding encoding = soup_message_headers_get_encoding(in);
  const goffset declared =
      encoding == SOUP_ENCODING_CONTENT_LENGTH ? soup_message_headers_get_content_length(in) : 0;
  const bool open_ended = encoding == SOUP_ENCODING_CHUNKED || encoding == SOUP_ENCODING_EOF;
  // Only an accepted IPC request keeps its body; any other body is dropped as it arrives.
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  auto refuse = [&](guint status, const char* text) {
    if (open_ended || declared > kSmallBody) return refuse_and_close(msg, status, text);
    answer_text(msg, status, text);
  };

  const char* host = header(msg, "Host");
  if (!host || std::string(host) != "127.0.0.1:" + std::to_string(port_)) return refuse(403, "Forbidden");
  const std::string_view p = path ? path : "/";
  const std::string method = soup_server_message_get_method(msg);
  if (!p.starts_with("/ipc/") || method != "POST") {
    // Nothing else takes a body; the handler answers as usual.
    if (open_ended || declared > kSmallBody) return refuse_and_close(msg, 413, "The request is too large.");
    return;
  }
  const char* origin = header(msg, "Origin");
  if (!origin || origin != page_origin()) return refuse(403, "Forbidden");
  const char* token = header(msg, "qm-token");
  if (!token || !same_secret(token, token_)) return refuse(403, "Forbidden");

  // The page always sends a body of known length; one without a length could
  // only be held by guessing and growing.
  if (open_ended) return refuse_and_close(msg, 411, "The request needs a Content-Length.");
  auto body = RequestBody::start(static_cast<std::uint64_t>(declared), limits_.max_body);
  if (!body) return refuse_and_close(msg, 413, "The request is too large.");
  g_object_set_data_full(G_OBJECT(msg), kBodyKey, new RequestBody(std::move(*body)),
                         [](gpointer b) { delete static_cast<RequestBody*>(b); });
  if (Connection* c = connection_of(msg)) {
    c->trusted = true;
    c->phase = Connection::Phase::reading;
    c->since = g_get_monotonic_time();
  }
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

  // The body was gathered into one buffer as it streamed in; that buffer
  // moves on to the command without further copies.
  auto* gathered = static_cast<RequestBody*>(g_object_get_data(G_OBJECT(msg), kBodyKey));
  Bytes raw = gathered ? gathered->take() : Bytes();
  g_object_set_data(G_OBJECT(msg), kBodyKey, nullptr);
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
  if (Connection* c = connection_of(msg)) c->phase = Connection::Phase::handling;
  // Commands run on the main thread, one at a time; the answer comes back here.
  g_main_context_ref(context_);
  auto* dispatch = new Dispatch{std::move(request), msg, cors, caller, state_,
                                ContextRef(context_, g_main_context_unref)};
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        run_dispatch(*static_cast<Dispatch*>(d));
        return G_SOURCE_REMOVE;
      },
      dispatch, [](gpointer d) { delete static_cast<Dispatch*>(d); });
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
