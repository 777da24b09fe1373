#include "shell/ipc_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "shell/dialogs.h"
#include "testkit/temp_folder.h"

namespace qm::shell {
namespace {

class NoWindow : public ShellHooks {
 public:
  Status set_title(const std::string&, const std::string&) override { return ok_status(); }
  void exit(int) override {}
  void dialog(const std::string&, const Json&, Reply reply) override { reply(fail("no dialog")); }
};

// A plain HTTP/1.1 client on one loopback connection, with a receive timeout
// so that an answer that never comes fails the test instead of hanging it.
// `from`: the client's own address and port, any free one when not given.
class Client {
 public:
  explicit Client(int port, int timeout_ms = 5000, const char* from = nullptr, int from_port = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);  // connecting too
    if (from) {
      sockaddr_in own{};
      own.sin_family = AF_INET;
      own.sin_port = htons(static_cast<std::uint16_t>(from_port));
      inet_pton(AF_INET, from, &own.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  Client(Client&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  bool ok() const { return fd_ >= 0; }
  int local_port() const {
    sockaddr_in own{};
    socklen_t size = sizeof own;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &size);
    return ntohs(own.sin_port);
  }

  bool send_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // One response, head and body; empty when none arrives in time.
  std::string response() {
    std::string got;
    char buffer[65536];
    std::size_t body_at = std::string::npos, length = 0;
    for (;;) {
      if (body_at == std::string::npos && (body_at = got.find("\r\n\r\n")) != std::string::npos) {
        body_at += 4;
        const auto cl = got.find("Content-Length: ");
        length = cl < body_at ? std::strtoull(got.c_str() + cl + 16, nullptr, 10) : 0;
      }
      if (body_at != std::string::npos && got.size() >= body_at + length) return got.substr(0, body_at + length);
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return {};
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // One byte more of a body; false once the server has closed the
  // connection (the first byte after the close is answered with a reset).
  bool drip() {
    const ssize_t n = ::send(fd_, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return n == 1 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }
  // Whether the server ended the connection (within the receive timeout).
  bool closed_by_server() {
    char c;
    const ssize_t n = recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  int fd_ = -1;
};

std::string body_of(const std::string& response) {
  const auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class Served : public ::testing::Test {
 protected:
  void serve(IpcLimits limits = {}) {
    server = std::make_unique<IpcServer>(state, false, limits);
    ASSERT_TRUE(server->start().ok());
  }
  std::string post_head(const std::string& command, std::uint64_t length, bool with_token,
                        const std::string& extra = "") {
    return "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
           "\r\nOrigin: qm://app\r\n" + (with_token ? "qm-token: " + server->token() + "\r\n" : "") + extra +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  }
  // A whole command with its arguments, as the page sends it.
  std::string command(const std::string& name, const std::string& args) {
    return post_head(name, args.size(), true, "Content-Type: application/json\r\n") + args;
  }
  // Runs `client` on a thread while this thread runs the commands it sends.
  template <class F>
  auto with_commands(F client) {
    std::atomic<bool> done{false};
    decltype(client()) out{};
    std::thread t([&] {
      out = client();
      done = true;
      g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    t.join();
    return out;
  }
  // The status line of a small command the page sends on `page`.
  std::string ask_version(Client& page) {
    return with_commands([&] {
      page.send_all(command("plugin:app|version", "{}"));
      return page.response();
    }).substr(0, 12);
  }

  AppContext context = generate_context(AssetTable());
  NoWindow hooks;
  AppState state{context, hooks};
  std::unique_ptr<IpcServer> server;
};

TEST_F(Served, RefusesBeforeTheBodyIsSent) {
  serve({.max_body = 64 << 20});
  struct Case {
    const char* what;
    std::string head;
    const char* status;
  } cases[] = {
      {"a giant body without the token", post_head("write_file", 1ull << 30, false), "403"},
      {"a body over the limit with the token", post_head("write_file", (64 << 20) + 1, true), "413"},
      {"a chunked body without the token",
       "POST /ipc/write_file HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
           "\r\nOrigin: qm://app\r\nTransfer-Encoding: chunked\r\n\r\n",
       "403"},
      {"a chunked body with the token",
       "POST /ipc/write_file HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
           "\r\nOrigin: qm://app\r\nqm-token: " + server->token() + "\r\nTransfer-Encoding: chunked\r\n\r\n",
       "411"},
      {"a body that the HTTP layer itself refuses",
       "POST https://127.0.0.1/ipc/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
           "\r\nContent-Length: 1073741824\r\n\r\n",
       "400"},
      {"a body to another path", "POST /elsewhere HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                                     "\r\nContent-Length: 1073741824\r\n\r\n",
       "413"},
  };
  for (const auto& c : cases) {
    Client client(server->port());
    ASSERT_TRUE(client.send_all(c.head)) << c.what;
    const std::string answer = client.response();
    EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.what << ": " << answer;
    EXPECT_TRUE(client.closed_by_server()) << c.what;
  }
}

TEST_F(Served, ARefusalReachesAClientThatKeepsSending) {
  serve();
  Client client(server->port());
  ASSERT_TRUE(client.send_all(post_head("write_file", 1ull << 30, false)));
  // More than the socket buffers hold: without the server reading on, the
  // sending would be reset.
  EXPECT_TRUE(client.send_all(std::string(8 << 20, 'a')));
  EXPECT_EQ(client.response().substr(0, 12), "HTTP/1.1 403");
}

TEST_F(Served, BodiesArriveWholeAndEmptyAnswersCarryNoBody) {
  const ::qm::testing::TestFolder scratch;
  const auto cache = scratch.path();
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  static std::atomic<int> criticals{0};
  const GLogFunc before = g_log_set_default_handler(
      [](const gchar*, GLogLevelFlags level, const gchar*, gpointer) {
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) ++criticals;
      },
      nullptr);
  serve();
  const std::string key = "0123456789abcdef01234567";
  std::string matte(3 * 1024 * 1024 + 4097, '\0');
  for (std::size_t i = 0; i < matte.size(); ++i) matte[i] = static_cast<char>(i * 31 + i / 8192);
  const std::string args = "{\"key\":\"" + key + "\"}";
  const auto answers = with_commands([&] {
    Client client(server->port());
    std::vector<std::string> got;
    client.send_all(command("matte_get", args));
    got.push_back(client.response());
    client.send_all(post_head("matte_put", matte.size(), true,
                              "Content-Type: application/octet-stream\r\nx-key: " + key + "\r\n") +
                    matte);
    got.push_back(client.response());
    client.send_all(command("matte_get", args));
    got.push_back(client.response());
    return got;
  });
  g_log_set_default_handler(before, nullptr);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].substr(0, 12), "HTTP/1.1 200");
  EXPECT_NE(answers[0].find("Content-Length: 0\r\n"), std::string::npos) << answers[0];
  EXPECT_EQ(criticals.load(), 0);
  EXPECT_EQ(body_of(answers[1]), "null") << answers[1];
  EXPECT_TRUE(body_of(answers[2]) == matte) << "the stored matte differs from the body sent";
}

TEST_F(Served, CapsConnectionsByClosingTheLongestIdle) {
  serve({.max_connections = 8});
  std::vector<Client> idle;
  for (int i = 0; i < 20; ++i) idle.emplace_back(server->port(), 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Client asking(server->port());
  asking.send_all("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n\r\n");
  EXPECT_EQ(asking.response().substr(0, 12), "HTTP/1.1 404");
  int closed = 0;
  for (Client& c : idle) closed += c.closed_by_server();
  EXPECT_GE(closed, 13);
}

TEST_F(Served, ClosesIdleConnections) {
  serve({.idle_timeout_ms = 200});
  Client silent(server->port(), 3000);
  Client answered(server->port(), 3000);
  answered.send_all("GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n\r\n");
  EXPECT_EQ(answered.response().substr(0, 12), "HTTP/1.1 404");
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_TRUE(answered.closed_by_server());
}

TEST_F(Served, ThePagesConnectionIsNotClosedAsIdleBetweenItsRequests) {
  // Closing it would race the web engine sending its next request on it.
  serve({.idle_timeout_ms = 200});
  Client page(server->port(), 2000);
  ASSERT_EQ(ask_version(page), "HTTP/1.1 200");
  Client other(server->port(), 3000);
  other.send_all("GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n\r\n");
  EXPECT_EQ(other.response().substr(0, 12), "HTTP/1.1 404");
  EXPECT_TRUE(other.closed_by_server()) << "a connection without the token was kept idle";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(ask_version(page), "HTTP/1.1 200") << "the page's connection was closed between its requests";
}

TEST_F(Served, ConnectionsThePageLeftAreClosedBeforeOneItHolds) {
  serve({.max_connections = 4});
  Client held(server->port());
  ASSERT_EQ(ask_version(held), "HTTP/1.1 200");
  const std::size_t before = open_descriptors();
  // The web engine answers a burst of requests on new connections and closes them soon after.
  for (int i = 0; i < 12; ++i) {
    Client once(server->port());
    ASSERT_EQ(ask_version(once), "HTTP/1.1 200");
  }
  EXPECT_EQ(ask_version(held), "HTTP/1.1 200") << "the page's connection was closed for ones its client had left";
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_LE(open_descriptors(), before) << "connections the client closed still hold descriptors";
}

TEST_F(Served, RefusedClientsThatKeepSendingAreFewAndSoonClosed) {
  serve({.max_lingering = 4, .linger_ms = 1000});
  std::vector<Client> refused;
  for (int i = 0; i < 12; ++i) {
    Client& c = refused.emplace_back(server->port());
    ASSERT_TRUE(c.send_all(post_head("write_file", 1ull << 30, false)));
    EXPECT_EQ(c.response().substr(0, 12), "HTTP/1.1 403");
  }
  // A byte every 50 ms from each: an idle timer would never run out.
  const auto dripping_for = [&](std::chrono::milliseconds span) {
    int alive = 0;
    for (auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;) {
      alive = 0;
      for (Client& c : refused) alive += c.drip();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return alive;
  };
  EXPECT_LE(dripping_for(std::chrono::milliseconds(400)), 4) << "more refused connections kept than the budget";
  EXPECT_EQ(dripping_for(std::chrono::milliseconds(1600)), 0) << "a refused connection outlived its time";
}

TEST_F(Served, AtTheCapThePagesConnectionIsClosedLast) {
  serve({.max_connections = 4});
  Client page(server->port());
  ASSERT_EQ(ask_version(page), "HTTP/1.1 200");
  std::vector<Client> others;
  for (int i = 0; i < 12; ++i) others.emplace_back(server->port(), 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ask_version(page), "HTTP/1.1 200") << "the page's idle connection was closed for a newcomer";
}

// A client on another loopback address can take the page's port number.
class SamePort : public Served {
 protected:
  Client intruder_beside(const Client& page) { return Client(server->port(), 3000, "127.0.0.2", page.local_port()); }
};

TEST_F(SamePort, ARefusalBesideAnUploadLeavesTheUploadWhole) {
  const ::qm::testing::TestFolder scratch;
  const std::string target = (scratch.path() / "upload.bin").string();
  serve();
  std::string body(1 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 4096);
  Client page(server->port());
  ASSERT_TRUE(page.send_all(post_head("write_file", body.size(), true,
                                      "Content-Type: application/octet-stream\r\nx-path: " + target + "\r\n") +
                            body.substr(0, body.size() / 2)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Client intruder = intruder_beside(page);
  ASSERT_TRUE(intruder.ok());
  ASSERT_TRUE(intruder.send_all(post_head("write_file", 1ull << 30, false)));
  EXPECT_EQ(intruder.response().substr(0, 12), "HTTP/1.1 403");
  const std::string answer = with_commands([&] {
    page.send_all(std::string_view(body).substr(body.size() / 2));
    return page.response();
  });
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
  const auto written = read_whole_file(target);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(*written == Bytes(body.begin(), body.end())) << "the upload was not written whole";
}

TEST_F(SamePort, AnAnswerBesideALongCommandLeavesItsConnectionOpen) {
  serve({.idle_timeout_ms = 300});
  Client page(server->port());
  ASSERT_TRUE(page.send_all(command("plugin:app|version", "{}")));
  // The command waits for the main thread, which only runs it below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Client intruder = intruder_beside(page);
  ASSERT_TRUE(intruder.ok());
  intruder.send_all("GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n\r\n");
  EXPECT_EQ(intruder.response().substr(0, 12), "HTTP/1.1 404");
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  const std::string answer = with_commands([&] { return page.response(); });
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << "the command's connection was closed as idle";
}

// Fills the descriptor table so that accepting fails, then frees it: the
// server must answer the next connection. Exits 0 when it does.
void answer_after_running_out_of_descriptors(IpcServer& server) {
  const std::size_t open = open_descriptors();
  const rlimit lower{open + 24, open + 24};
  setrlimit(RLIMIT_NOFILE, &lower);
  std::vector<Client> filling;
  for (int i = 0; i < 200; ++i) {
    Client c(server.port(), 500);
    if (!c.ok()) break;
    filling.push_back(std::move(c));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  filling.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Client asking(server.port(), 3000);
  asking.send_all("GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
  std::_Exit(asking.response().starts_with("HTTP/1.1 404") ? 0 : 1);
}

// Run in a child process, whose descriptor limit is lowered.
TEST_F(Served, KeepsListeningAfterRunningOutOfDescriptors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((serve(), answer_after_running_out_of_descriptors(*server)), ::testing::ExitedWithCode(0), "");
}

// Another process keeps `slots` connections going, each sending one of
// `heads` (in turn) and then a byte every 100 ms, and opened again as soon as
// the server has closed it. Never returns.
[[noreturn]] void keep_connections_dripping(int port, const std::vector<std::string>& heads, int slots) {
  rlimit all{};
  getrlimit(RLIMIT_NOFILE, &all);
  all.rlim_cur = all.rlim_max;
  setrlimit(RLIMIT_NOFILE, &all);
  std::vector<int> fds(static_cast<std::size_t>(slots), -1);
  for (;;) {
    for (std::size_t slot = 0; slot < fds.size(); ++slot) {
      int& fd = fds[slot];
      const std::string& head = heads[slot % heads.size()];
      if (fd >= 0) {
        const ssize_t n = send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == 1 || errno == EAGAIN) continue;
        close(fd);
      }
      fd = socket(AF_INET, SOCK_STREAM, 0);
      timeval tv{0, 50'000};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(static_cast<std::uint16_t>(port));
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
          send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        close(fd);
        fd = -1;
      }
    }
    usleep(100'000);
  }
}

// Run in a child process, whose descriptor limit is lowered to a hundred
// more than it has open; the dripping clients are many more than that, half
// of them sending refused requests' bodies and half their headers.
TEST_F(Served, ThePageIsAnsweredWhileAnotherProcessDripsRequests) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto lock_out = [&] {
    const std::size_t open = open_descriptors();
    rlimit lower{};
    getrlimit(RLIMIT_NOFILE, &lower);
    lower.rlim_cur = open + 100;
    setrlimit(RLIMIT_NOFILE, &lower);
    // The page's client shares this process's descriptors; in the window it
    // would have its own.
    int kept_for_the_page[3] = {dup(0), dup(0), dup(0)};
    // The page's command opens a file, so it needs a descriptor too.
    const ::qm::testing::TestFolder scratch;
    const auto photo = scratch.path() / "photo.jpg";
    if (!write_whole_file(photo, Bytes{'p', 'a', 'g', 'e'}, false).ok()) std::_Exit(2);
    serve();
    const pid_t intruder = fork();
    if (intruder == 0) {
      keep_connections_dripping(server->port(),
                                {post_head("write_file", 1ull << 30, false),
                                 "POST /ipc/write_file HTTP/1.1\r\nX-Slow: "},
                                400);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string args = Json{{"path", photo.string()}}.dump();
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
      answered += body_of(with_commands([&] {
                    close(kept_for_the_page[i]);
                    Client page(server->port(), 3000);
                    page.send_all(command("read_file", args));
                    return page.response();
                  })) == "page";
    }
    kill(intruder, SIGKILL);
    waitpid(intruder, nullptr, 0);
    std::_Exit(answered == 3 ? 0 : 10 + answered);
  };
  EXPECT_EXIT(lock_out(), ::testing::ExitedWithCode(0), "");
}

TEST(IpcServer, ConnectionsKeepHalfTheDescriptorsFree) {
  const IpcLimits wide{.max_connections = 1000};
  for (const IpcLimits& given : {IpcLimits{}, wide}) {
    for (std::uint64_t open_max : {24u, 100u, 256u, 447u, 448u, 1024u, 1u << 20}) {
      const IpcLimits fit = fit_to_descriptors(given, open_max);
      EXPECT_LE(descriptors_held(fit), std::max<std::uint64_t>(open_max / 2, 3)) << open_max;
      EXPECT_GE(fit.max_connections, 1u) << open_max;
      EXPECT_GE(fit.max_lingering, 1u) << open_max;
      if (open_max >= 2 * descriptors_held(given)) {
        EXPECT_EQ(fit.max_connections, given.max_connections) << open_max;
        EXPECT_EQ(fit.max_lingering, given.max_lingering) << open_max;
      }
    }
  }
}

TEST(IpcServer, TokensAreFreshUrlSafeAndComparedWhole) {
  const std::string a = new_token(), b = new_token();
  EXPECT_EQ(a.size(), 43u);  // 32 bytes, base64url without padding
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_TRUE(same_secret(a, a));
  EXPECT_FALSE(same_secret(a, b));
  EXPECT_FALSE(same_secret(a, a.substr(0, 42)));
  EXPECT_FALSE(same_secret(a, ""));
}

TEST(IpcServer, PreflightAllowsOnlyTheTransportsHeaders) {
  EXPECT_EQ(allowed_request_headers("qm-token, content-type, x-path, X-Width"),
            "qm-token, content-type, x-path, x-width");
  EXPECT_EQ(allowed_request_headers("authorization, cookie,x-key"), "qm-token, content-type, x-key");
  EXPECT_EQ(allowed_request_headers(""), "qm-token, content-type");
}

TEST(Dialogs, ExtensionFiltersMatchAnyLetterCase) {
  EXPECT_EQ(extension_glob("jpg"), "*.[jJ][pP][gG]");
  EXPECT_EQ(extension_glob("CR2"), "*.[cC][rR]2");
  EXPECT_EQ(extension_glob("a*"), "*.[aA][*]");
}

}  // namespace
}  // namespace qm::shell
