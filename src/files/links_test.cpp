/*
 * Tests the link rules on their own and then the whole open_url command with a stub in place of
 * the real handler. The fixture makes a test folder the only entry of PATH, so the desktop's own
 * handler is never found. The stub leaves its arguments in a file there, and the tests judge by
 * that file what was started and with what.
 */
#include "files/links.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "command/commands.h"
#include "testkit/temp_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::TestFolder;
using testing::text_of;

// Must match the refusal in cmd::open_url word for word.
constexpr const char* kRefused = "That link cannot be opened from here.";

TEST(LinkAllowed, SchemesLengthAndCharacters) {
  const std::string long_tail(1999 - std::string("https://x/").size(), 'a');
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://example.org/a?b=c#d", true},
      {"HTTPS://Example.org/", true},
      {"hTtPs://example.org/", true},
      {"mailto:someone@example.org", true},
      {"MAILTO:someone@example.org?subject=Hi%20there", true},
      {"https://example.org/caf\xc3\xa9", true},  // non-ASCII letters pass
      {"https://x/" + long_tail, true},            // 1,999 bytes
      {"https://x/" + long_tail + "a", false},     // 2,000 bytes
      {"", false},
      {"http://example.org/", false},
      {"https:example.org", false},
      {"https:/example.org", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"--help", false},
      {"https://example.org/a b", false},
      {"https://example.org/a\tb", false},
      {"https://example.org/a\nb", false},
      {"https://example.org/\"x\"", false},
      {"https://example.org/\x7f", false},
      {"https://example.org/\xc2\x85", false},  // U+0085, a C1 control
      {"https://example.org/\xc2\xa0", true},   // U+00A0 is past the C1 range
      {"https://example.org/\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(link_allowed(c.url), c.allowed) << c.url;
}

class OpenUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the setenv below may invalidate the pointer getenv gave.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::create_directories(dir_ / "bin");
    ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  // A handler that records its arguments, one per line, then renames the
  // record into place so that the test never reads it half-written.
  void install_stub_handler() {
    const fs::path stub = dir_ / "bin" / kUrlHandler;
    // PATH holds only the stub's folder while the script runs, so sh and mv are named by their
    // full paths.
    testing::put_text(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                (dir_ / "args.tmp").native() + "\"\n/bin/mv \"" + (dir_ / "args.tmp").native() +
                                "\" \"" + (dir_ / "args").native() + "\"\n");
    // Without the execute permission the spawn would fail instead of running the stub.
    fs::permissions(stub, fs::perms::owner_all);
  }

  std::string recorded_arguments() {
    // open_url returns before the handler is done, so the record is awaited for up to 500 × 10 ms,
    // about five seconds.
    for (int i = 0; i < 500 && !fs::exists(dir_ / "args"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text_of(dir_ / "args");
  }

  TestFolder dir_;
  std::string saved_path_;
};

TEST_F(OpenUrl, HandsTheLinkUnchangedAsOneArgument) {
  install_stub_handler();
  // A shell would split or expand this link at ; & $( ) and the quotes. The upper-case scheme
  // shows that folding is used for the comparison alone and does not alter what is passed on.
  const std::string url = "HTTPS://example.org/a;b&c=$(touch%20x)'q'";
  auto answer = cmd::open_url(url);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, Json(nullptr));
  EXPECT_EQ(recorded_arguments(), url + "\n");
}

TEST_F(OpenUrl, RefusesBeforeStartingAnything) {
  install_stub_handler();
  // The last link has an allowed scheme and fails on its space.
  for (const char* url : {"http://example.org/", "file:///tmp/x", "https://a b"}) {
    auto answer = cmd::open_url(url);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), kRefused);
  }
  // A handler started by mistake would need a moment to leave its record; checking at once could
  // miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

// No stub is installed, so the lookup on PATH finds nothing and the spawn itself reports error 2.
TEST_F(OpenUrl, NoHandlerIsReportedWithTheSystemText) {
  auto answer = cmd::open_url("https://example.org/");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "The link could not be opened: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qm
