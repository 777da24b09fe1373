// Paths the page may send that are not what they look like: a pipe or a
// device named like a photo, and a path cut short by a NUL character.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "app/raw_tools.h"
#include "testkit/image_files.h"
#include "testkit/temp_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::TestFolder;

constexpr auto kPatience = std::chrono::seconds(20);

struct Pending {
  std::mutex lock;
  std::condition_variable done;
  std::optional<CommandResult> answer;
};

// Opening the pipe for writing and closing it again lets a reader that is
// blocked in open() or read() go on (to the end of the file).
void release_pipe(const fs::path& fifo) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

// The command's answer through the command table, or nothing when it did not
// come within kPatience: the pipes are then released so the blocked task
// ends, and the test fails instead of hanging the suite.
std::optional<CommandResult> answer_of(const char* command, Json args, const std::vector<fs::path>& fifos) {
  static Uploads uploads;
  auto pending = std::make_shared<Pending>();
  Request request;
  request.command = command;
  request.payload = std::move(args);
  EXPECT_TRUE(invoke_handler(std::move(request), [pending](CommandResult r) {
    std::lock_guard hold(pending->lock);
    pending->answer.emplace(std::move(r));
    pending->done.notify_all();
  }, uploads));
  std::unique_lock hold(pending->lock);
  if (pending->done.wait_for(hold, kPatience, [&] { return pending->answer.has_value(); })) return pending->answer;
  for (const auto& fifo : fifos) release_pipe(fifo);
  pending->done.wait_for(hold, kPatience, [&] { return pending->answer.has_value(); });
  return std::nullopt;
}

std::string error_text(const std::optional<CommandResult>& answer) {
  if (!answer) return "<no answer in time>";
  return answer->ok() ? "<no failure>" : answer->error();
}

// Runs "--raw-dump" in a child process; answers its standard error, or
// nothing when it did not end in time (the child is then killed).
std::optional<std::string> dump_error(const std::string& in, const std::string& out) {
  int err[2];
  if (::pipe(err) != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    const int status = run_raw_tool({"--raw-dump", in, out});
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::close(err[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) ::usleep(10000);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  char buf[512];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  ::close(err[0]);
  if (!ended) return std::nullopt;
  return text;
}

TEST(SpecialFiles, APipeOrADeviceNamedLikeAPhotoIsRefusedWithoutWaiting) {
  TestFolder dir;
  // A pipe without a writer blocks a plain open() for good; the devices
  // never end or hold nothing.
  const fs::path raw_pipe = dir / "IMG_0001.dng", jpeg_pipe = dir / "IMG_0002.jpg";
  ASSERT_EQ(::mkfifo(raw_pipe.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(jpeg_pipe.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "IMG_0003.cr2");
  fs::create_symlink("/dev/null", dir / "IMG_0004.png");
  const std::vector<fs::path> fifos{raw_pipe, jpeg_pipe};
  for (const fs::path& photo : {raw_pipe, jpeg_pipe, dir / "IMG_0003.cr2", dir / "IMG_0004.png"}) {
    SCOPED_TRACE(photo.filename().string());
    const std::string path = photo.string();
    for (const std::uint32_t edge : {0u, 512u}) {
      EXPECT_EQ(error_text(answer_of("load_raw", {{"path", path}, {"maxEdge", edge}}, fifos)), "not a regular file");
    }
    EXPECT_EQ(error_text(answer_of("thumbnail", {{"path", path}, {"size", 256}}, fifos)), "not a regular file");
    EXPECT_EQ(error_text(answer_of("load_pixels", {{"path", path}}, fifos)), "not a regular file");
    EXPECT_EQ(error_text(answer_of("read_file", {{"path", path}}, fifos)), "not a regular file");
    EXPECT_EQ(dump_error(path, (dir / "out.bin").string()), "not a regular file\n");
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
  }

  // The scan lists regular files only, found in a folder or given by path.
  testing::write_bytes(dir / "real.jpg", testing::make_jpeg(8, 8, Bytes(8 * 8 * 3, 90)));
  const auto scanned = answer_of("scan", {{"paths", {dir.path().string(), raw_pipe.string()}}, {"recursive", false}},
                                 fifos);
  ASSERT_TRUE(scanned && scanned->ok()) << error_text(scanned);
  const Json& files = std::get<Json>(**scanned)["files"];
  ASSERT_EQ(files.size(), 1u) << files.dump();
  EXPECT_EQ(files[0]["name"], "real.jpg");
}

TEST(SpecialFiles, APathHoldingANulIsRefused) {
  TestFolder dir;
  // The system would read the path only up to the NUL: the file before it
  // would be answered in place of the one asked for.
  const fs::path photo = dir / "photo.jpg";
  testing::write_bytes(photo, testing::make_jpeg(8, 8, Bytes(8 * 8 * 3, 90)));
  const std::string cut = photo.string() + std::string(1, '\0') + ".png";
  struct Case {
    const char* command;
    const char* key;
    Json args;
  } cases[] = {
      {"read_file", "path", {{"path", cut}}},
      {"load_pixels", "path", {{"path", cut}}},
      {"thumbnail", "path", {{"path", cut}, {"size", 64}}},
      {"load_raw", "path", {{"path", cut}, {"maxEdge", 0}}},
      {"scan", "paths", {{"paths", {photo.string(), cut}}, {"recursive", false}}},
      {"forget_copies", "paths", {{"paths", {cut}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(answer_of(c.command, c.args, {})), "invalid args `" + std::string(c.key) + "` for command `" +
                                                                 c.command + "`: " + c.key + " holds a NUL character");
  }
}

}  // namespace
}  // namespace qm
