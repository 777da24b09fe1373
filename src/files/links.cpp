/*
 * Checks a link from the front end and passes it to the desktop's URL handler. open_url asks
 * link_allowed first, which tests scheme, length and each code point, and a link that passes goes
 * on to start_url_handler. The handler is spawned directly, with no shell in between, so the link
 * arrives as one argument, byte for byte. Success means that the handler was started, not that it
 * opened the link.
 */
#include "files/links.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "base/os_error.h"
#include "command/commands.h"

extern char** environ;

namespace qm {
namespace {

// Only text is folded, so prefix must be given in lower case.
bool starts_with_ascii_lower(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Decodes the code point at i and advances i; answers -1 for a malformed
// sequence, which the caller refuses.
long next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  // The leading bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte such
  // as 0x85 fits no pattern and gives 0.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return -1;
  // The mask keeps the payload bits: for 0xC3 it is 0x1F, leaving 3, and a following 0xA9 makes
  // that 0xE9.
  long cp = len == 1 ? b0 : b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms are refused here: 0xC0 0xAF decodes to 0x2F, below the 0x80 that two bytes must
  // reach.
  if (cp < kSmallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += len;
  return cp;
}

}  // namespace

bool link_allowed(std::string_view url) {
  if (url.empty()) return false;
  if (!starts_with_ascii_lower(url, "https://") && !starts_with_ascii_lower(url, "mailto:")) return false;
  if (url.size() > kLongestLink) return false;
  for (std::size_t i = 0; i < url.size();) {
    const long cp = next_code_point(url, i);
    // A malformed sequence gives -1, which the first comparison refuses along with the control
    // characters.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == ' ' || cp == '"') return false;
  }
  return true;
}

Status start_url_handler(const char* program, const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // argv takes writable strings, hence the copies, which must live until the spawn returns.
  std::string program_arg = program;
  std::string url_arg = url;
  char* argv[] = {program_arg.data(), url_arg.data(), nullptr};
  pid_t pid = 0;
  // The error number is the return value; errno is not used.
  const int err = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (err != 0) return fail("The link could not be opened: " + os_error_text(err));
  // Nobody waits for the handler's answer, but its exit status must still be
  // collected so that it does not stay behind as a zombie.
  try {
    // The pid is captured by value because the thread outlives this call.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  } catch (const std::system_error&) {
  }
  return ok_status();
}

namespace cmd {

Result<Json> open_url(const std::string& url) {
  if (!link_allowed(url)) return fail("That link cannot be opened from here.");
  if (auto started = start_url_handler(kUrlHandler, url); !started) return std::move(started).take_error();
  return Json(nullptr);
}

}  // namespace cmd
}  // namespace qm
