#pragma once
// The page's IPC transport: an HTTP server on 127.0.0.1 with a random port.
// Every request is POST /ipc/{command} carrying the per-launch token; in serve
// mode the same server also serves the page itself.
#include <libsoup/soup.h>

#include <string>

#include "app/requests.h"

namespace qm::shell {

class IpcServer {
 public:
  // `serve_page`: also answer GET requests with the embedded page (serve
  // mode), whose origin is then the page's own.
  IpcServer(AppState& state, bool serve_page);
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
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  void handle(SoupServerMessage* msg, const char* path);
  void handle_ipc(SoupServerMessage* msg, const std::string& name, const std::string& origin);
  void handle_page(SoupServerMessage* msg, const char* path);

  AppState& state_;
  bool serve_page_;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::string token_;
};

// Equal length and content, in time independent of where they differ.
bool same_secret(std::string_view a, std::string_view b);
// The request headers a preflight may allow: the token, the content type and
// the byte commands' "x-" headers; anything else asked for is left out.
std::string allowed_request_headers(std::string_view asked);
// 32 random bytes from the system, base64url.
std::string new_token();

}  // namespace qm::shell
