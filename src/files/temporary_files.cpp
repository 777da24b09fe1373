#include "files/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>

#include "base/file_io.h"
#include "base/os_error.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPrefix = ".qm-";
constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kRandomDigits = 16;
constexpr int kMostLinks = 40;  // as the system follows at most

bool all_of(std::string_view text, bool (*test)(char)) {
  for (const char c : text)
    if (!test(c)) return false;
  return !text.empty();
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

std::uint64_t random_part() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, 0) == sizeof value) return value;
  static std::mutex lock;
  static std::mt19937_64 fallback{std::random_device{}()};
  std::lock_guard hold(lock);
  return fallback();
}

// The folders cleaned up in this run, by their absolute path.
bool first_visit(const fs::path& folder) {
  static std::mutex lock;
  static std::set<std::string> visited;
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec).lexically_normal();
  std::lock_guard hold(lock);
  return visited.insert(absolute.native()).second;
}

// Removes one entry of the folder when it is a stale temporary file (see the
// header). Our own lock is taken before the name goes, so that no writer can
// take the file up in between.
void remove_if_stale(int dir_fd, const char* name) {
  const UniqueFd fd(::openat(dir_fd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (now - std::chrono::seconds(st.st_mtim.tv_sec) <= kStaleTemporaryAge) return;
  // An open-description lock conflicts with every fcntl lock another holds,
  // this process's own included; flock() locks are asked about apart.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_OFD_SETLK, &whole) != 0) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  struct stat named {};
  if (::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != st.st_dev ||
      named.st_ino != st.st_ino)
    return;
  ::unlinkat(dir_fd, name, 0);
}

}  // namespace

bool is_temporary_name(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash > 10) return false;
  return all_of(name.substr(0, dash), is_digit) && name.size() - dash - 1 == kRandomDigits &&
         all_of(name.substr(dash + 1), is_lower_hex);
}

fs::path temporary_name(const fs::path& folder) {
  char random[kRandomDigits + 1];
  std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(random_part()));
  const std::string name = std::string(kPrefix) + std::to_string(::getpid()) + "-" + random + std::string(kSuffix);
  return folder.empty() ? fs::path(name) : folder / name;
}

void remove_stale_temporaries(const fs::path& folder, const NameTest& older_naming) {
  if (!first_visit(folder)) return;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (is_temporary_name(name) || (older_naming && older_naming(name))) remove_if_stale(dir_fd, entry->d_name);
  }
  ::closedir(dir);
}

Result<TemporaryFile> TemporaryFile::create(const fs::path& folder) {
  // Beside the process id, sixty-four random bits: a name drawn twice is
  // all but impossible, and one already there is another's.
  fs::path name = temporary_name(folder);
  for (struct stat st {}; ::lstat(name.c_str(), &st) == 0;) name = temporary_name(folder);
  return create_at(name);
}

Result<TemporaryFile> TemporaryFile::create_at(const fs::path& name) {
  remove_stale_temporaries(name.parent_path());
  // The system applies the umask to 0666, as for any new file.
  UniqueFd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return fail(last_os_error());
  // Held until the file has its name or is gone; on a file system without
  // such locks the age alone protects it.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ::fcntl(fd.get(), F_OFD_SETLK, &whole);
  return TemporaryFile(name, std::move(fd));
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), settled_(std::exchange(other.settled_, true)) {}

TemporaryFile::~TemporaryFile() {
  if (!settled_ && !path_.empty()) ::unlink(path_.c_str());
}

Status TemporaryFile::flush() const {
  if (::fsync(fd_.get()) != 0) return fail(last_os_error());
  return ok_status();
}

Status TemporaryFile::replace(const fs::path& target, bool durable) {
  if (durable) QM_TRY(flush());
  if (::rename(path_.c_str(), target.c_str()) != 0) return fail(last_os_error());
  settled_ = true;
  if (durable) sync_folder(target.parent_path());
  return ok_status();
}

Result<fs::path> final_link_target(const fs::path& path) {
  fs::path at = path;
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    std::error_code ec;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return at;  // no link (or nothing at all): the name itself is replaced
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return fail(os_error_text(ELOOP));
}

}  // namespace qm
