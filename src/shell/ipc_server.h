#pragma once
// The page's IPC transport: an HTTP server on 127.0.0.1 with a random port.
// Every request is POST /ipc/{command} carrying the per-launch token; in serve
// mode the same server also serves the page itself.
//
// The server runs on a thread of its own: it accepts connections, reads
// headers and bodies and answers refusals there, and hands each accepted
// command to the main thread, where commands run. Any local process can
// connect, so connections are capped, idle ones are closed, a request is
// checked before its body is read, and the server keeps listening through
// accept failures such as running out of descriptors. What a client without
// the token can hold is bounded below the process's descriptor limit, and
// its connections are closed before those of the page, so that the page is
// always accepted and answered.
#include <libsoup/soup.h>

#include <cstdint>
#include <list>
#include <string>
#include <thread>

#include "app/requests.h"

namespace qm::shell {

struct IpcLimits {
  // Open connections; at the cap the longest idle one is closed for a new
  // one, those that never presented the token first.
  std::size_t max_connections = 128;
  // Refused connections still read (and their bytes dropped) so that the
  // refusal reaches a client that is still sending: a budget apart from the
  // cap above; at the budget the oldest is closed for a new one.
  std::size_t max_lingering = 32;
  // A refused connection is closed this long after its refusal, however
  // much still arrives on it.
  std::uint32_t linger_ms = 2'000;
  // A connection with no request in progress, or a body that stops arriving,
  // is closed after this long; one of the page's between its requests is not.
  std::uint32_t idle_timeout_ms = 30'000;
  // The largest body: a 16-bit RGB export at the largest edge the renderer
  // draws (16384 x 16384 x 6 bytes).
  std::uint64_t max_body = 16384ull * 16384ull * 6ull;
};

// The most descriptors the server's connections hold at once: the open
// ones, the lingering ones, and those shut down to make room and not yet
// closed by libsoup.
std::size_t descriptors_held(const IpcLimits& limits);
// `limits` cut down so that the server's connections hold at most half of
// the `open_max` descriptors the process may open: the other half stays for
// the files the commands open and for the rest of the process.
IpcLimits fit_to_descriptors(IpcLimits limits, std::uint64_t open_max);

class IpcServer {
 public:
  // `serve_page`: also answer GET requests with the embedded page (serve
  // mode), whose origin is then the page's own.
  IpcServer(AppState& state, bool serve_page, IpcLimits limits = {});
  ~IpcServer();
  IpcServer(const IpcServer&) = delete;
  IpcServer& operator=(const IpcServer&) = delete;

  // Binds to 127.0.0.1 on a free port.
  Status start();
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // The origin whose requests are accepted.
  std::string page_origin() const;

 private:
  struct Connection;

  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void on_headers(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  void handle(SoupServerMessage* msg, const char* path);
  // Checks a request once its headers are in; a refusal of a request with a
  // body closes the connection instead of reading the body.
  void check_headers(SoupServerMessage* msg, const char* path);
  void handle_ipc(SoupServerMessage* msg, const std::string& name, const std::string& origin);
  void handle_page(SoupServerMessage* msg, const char* path);

  void run_loop();
  void watch_listener();
  void accept_ready();
  void pause_accepting(guint retry_ms);
  void sweep();
  // Closes the connections whose clients have gone; answers how many.
  std::size_t close_left_connections();
  bool evict_idle();
  Connection* connection_of(SoupServerMessage* msg);
  void track(SoupServerMessage* msg);
  void refuse_and_close(SoupServerMessage* msg, guint status, const char* text);
  void linger(Connection& c, GIOStream* stolen);
  static void end_lingering(Connection& c);

  AppState& state_;
  bool serve_page_;
  IpcLimits limits_;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::string token_;
  // Everything below lives on the server's thread and its main context.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GSocket* listener_ = nullptr;
  int keepalive_peer_ = -1;
  GSource* accept_source_ = nullptr;
  GSource* retry_source_ = nullptr;
  GSource* sweep_source_ = nullptr;
  std::list<Connection> connections_;
};

// Equal length and content, in time independent of where they differ.
bool same_secret(std::string_view a, std::string_view b);
// The request headers a preflight may allow: the token, the content type and
// the byte commands' "x-" headers; anything else asked for is left out.
std::string allowed_request_headers(std::string_view asked);
// 32 random bytes from the system, base64url.
std::string new_token();

}  // namespace qm::shell
