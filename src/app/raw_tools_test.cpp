#include "app/raw_tools.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "raw/load.h"
#include "testkit/rw2_writer.h"
#include "testkit/temp_folder.h"
#include "testkit/tiff_writer.h"
#include "testkit/image_files.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string out, err;
};

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, std::size_t(n));
  ::close(fd);
  return s;
}

// Runs the tool in a child process so that its standard output, standard
// error and exit status are seen as a caller of the executable sees them.
// With `address_room`, the child's address space may grow only that much,
// so that worker threads cannot get their stacks; with `file_room`, it may
// write files only that large (a write past it fails instead of ending it).
ToolRun run_tool(std::vector<std::string> args, std::size_t address_room = 0, std::size_t file_room = 0) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  std::fflush(nullptr);  // nothing of the test's own output may be written twice
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    if (address_room) {
      std::size_t pages = 0;
      if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      const rlimit limit{pages * 4096 + address_room, pages * 4096 + address_room};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (file_room) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{file_room, file_room};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int status = run_raw_tool(args);
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::close(out[1]);
  ::close(err[1]);
  ToolRun r;
  r.out = drain(out[0]);
  r.err = drain(err[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

struct TempDir {
  testing::TestFolder folder;
  fs::path path = folder.path();
  std::string file(const std::string& name) const { return (path / name).string(); }
  std::string write(const std::string& name, const Bytes& b) const {
    std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return file(name);
  }
};

Bytes read_all(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes real_jpeg(std::uint32_t w, std::uint32_t h) {
  Bytes rgb(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = std::uint8_t(i / 3 % w), rgb[i + 1] = 128, rgb[i + 2] = 40;
  return testing::make_jpeg(w, h, rgb, 3, {}, 75);
}

// A TIFF-structured RAW that is not a DNG, holding one JPEG preview.
Bytes preview_only(const Bytes& jpeg, std::uint16_t orientation) {
  testkit::TiffWriter t(true);
  const std::uint32_t at = t.append(jpeg);
  t.set_first_ifd(t.add_ifd({t.longs(273, {at}), t.shorts(274, {orientation}),
                             t.longs(279, {static_cast<std::uint32_t>(jpeg.size())})}));
  Bytes b = t.finish();
  b.resize(b.size() + 8, 0);
  return b;
}

Bytes small_rw2() {
  testkit::Rw2Options o;
  o.width = 140;
  o.height = 100;
  const int level[4] = {900, 1800, 1800, 1200};
  for (std::uint32_t y = 0; y < o.height; ++y)
    for (std::uint32_t x = 0; x < o.width; ++x) o.samples.push_back(std::uint16_t(level[(x & 1) + 2 * (y & 1)] + (x * 7 + y * 3) % 50));
  o.crop = std::vector<std::uint32_t>{10, 20, 90, 120};
  std::vector<std::int16_t> d(16, 0);
  d[8] = -1638;
  o.lens = testkit::panasonic_lens_record(d, 1);
  return testkit::write_rw2(o).bytes;
}

TEST(RawTools, MissingOperands) {
  for (const char* tool : {"--raw-thumb", "--raw-dump"}) {
    SCOPED_TRACE(tool);
    ToolRun r = run_tool({tool});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "missing input\n");
    EXPECT_EQ(r.out, "");
    r = run_tool({tool, "/nowhere/in.nef"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "missing output\n");
    r = run_tool({tool, "/nowhere/in.nef", "/nowhere/out.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "No such file or directory (os error 2)\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(RawTools, DumpOfASensorFilePrintsItsHeader) {
  TempDir dir;
  const std::string in = dir.write("p.rw2", small_rw2()), out = dir.file("p.bin");
  const ToolRun r = run_tool({"--raw-dump", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex(R"(sensor 140x100 \(full 140x100, turn 1, lens data, camera frame 100x80 at 20,10\) in \d+ ms\n)")))
      << r.out;
  const Bytes dumped = read_all(out);
  EXPECT_EQ(dumped, raw::load_raw_reply(in, 0).value());
  EXPECT_EQ(dumped.size(), 64u + 8u * 140 * 100);

  // The largest edge: "+70" as 70, junk as full size, a fifth operand ignored.
  struct Edge {
    std::string text;
    const char* size;
  };
  const Edge edges[] = {{"+70", "70x50"}, {"70", "70x50"}, {"-70", "140x100"}, {"abc", "140x100"},
                        {"", "140x100"}, {"99999999999999999999", "140x100"}, {" 70", "140x100"},
                        {"++70", "140x100"}, {"18446744073709551615", "140x100"}};
  for (const auto& e : edges) {
    const ToolRun s = run_tool({"--raw-dump", in, out, e.text, "extra"});
    ASSERT_EQ(s.status, 0) << e.text;
    EXPECT_EQ(s.out.substr(0, s.out.find(' ', 7)), std::string("sensor ") + e.size) << e.text;
  }
}

TEST(RawTools, DumpOfAPreviewFile) {
  TempDir dir;
  const Bytes jpeg = real_jpeg(320, 200);
  const std::string in = dir.write("p.nef", preview_only(jpeg, 8)), out = dir.file("p.bin");
  const ToolRun r = run_tool({"--raw-dump", in, out, "100"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(preview 320x200 \(full 320x200, turn 8\) in \d+ ms\n)"))) << r.out;
  const Bytes dumped = read_all(out);
  ASSERT_EQ(dumped.size(), 64 + jpeg.size());
  EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), dumped.begin() + 64));

  const ToolRun unwritable = run_tool({"--raw-dump", in, dir.file("no/such/dir.bin")});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "No such file or directory (os error 2)\n");
  EXPECT_EQ(unwritable.out, "");
}

// An output that cannot be written out of order, a pipe, still gets the whole
// reply in order.
TEST(RawTools, ADumpIntoAPipeComesInOrder) {
  TempDir dir;
  const std::string in = dir.write("p.rw2", small_rw2());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  std::thread reader([&] { got = drain(fds[0]); });
  const ToolRun r = run_tool({"--raw-dump", in, "/dev/fd/" + std::to_string(fds[1])});
  ::close(fds[1]);
  reader.join();
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes want = raw::load_raw_reply(in, 0).value();
  EXPECT_TRUE(got.size() == want.size() && std::equal(want.begin(), want.end(), got.begin(),
                                                      [](std::uint8_t a, char b) { return a == std::uint8_t(b); }));
}

// The dump's pixels are written from several threads at their places: when
// one write fails the output goes, with the system's message, and a device
// named as the output is written to but never removed.
TEST(RawTools, ADumpThatCannotBeWrittenInFullLeavesNoFile) {
  TempDir dir;
  const std::string in = dir.write("p.rw2", small_rw2()), out = dir.file("p.bin");
  const ToolRun r = run_tool({"--raw-dump", in, out}, 0, 20000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File too large (os error 27)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(out));

  // The kernel's "full" device: every write fails for want of space.
  const std::string device = dir.file("full");
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "no device node could be made here (it needs root)";
  const ToolRun full = run_tool({"--raw-dump", in, device});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "No space left on device (os error 28)\n");
  struct stat st {};
  ASSERT_EQ(::stat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(RawTools, AFailedDumpKeepsTheFileAtTheOutputName) {
  TempDir dir;
  const std::string in = dir.write("p.rw2", small_rw2()), out = dir.write("p.bin", Bytes{'o', 'l', 'd'});
  const ToolRun r = run_tool({"--raw-dump", in, out}, 0, 20000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File too large (os error 27)\n");
  EXPECT_EQ(read_all(out), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(dir.folder.names(), (std::vector<std::string>{"p.bin", "p.rw2"}));

  // An output kept elsewhere through a symbolic link is written there, and
  // the link stays.
  fs::create_directory(dir.path / "elsewhere");
  const std::string target = dir.write("elsewhere/kept.bin", Bytes{'o', 'l', 'd'});
  fs::create_symlink(target, dir.path / "link.bin");
  const ToolRun linked = run_tool({"--raw-dump", in, dir.file("link.bin")});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.bin"));
  EXPECT_EQ(read_all(target), raw::load_raw_reply(in, 0).value());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "elsewhere"), {}), 1);  // nothing left beside it
}

// A picture large enough that its dump takes a while.
Bytes large_rw2() {
  testkit::Rw2Options o;
  o.width = 2800;  // whole blocks of 14 pixels
  o.height = 2000;
  o.samples.resize(std::size_t{o.width} * o.height);
  for (std::size_t i = 0; i < o.samples.size(); ++i) o.samples[i] = std::uint16_t(600 + i * 7 % 2000);
  return testkit::write_rw2(o).bytes;
}

TEST(RawTools, AnInterruptedDumpLeavesTheOutputNameAsItWas) {
  TempDir dir;
  const std::string in = dir.write("p.rw2", large_rw2());
  const Bytes before{'o', 'l', 'd'};
  for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    bool interrupted = false;
    // A dump that had not begun to write, or ended before the signal
    // reached it, proves nothing: try again.
    for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
      const std::string out = dir.write("p.bin", before);
      std::fflush(nullptr);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(1);
        ::_exit(run_raw_tool({"--raw-dump", in, out}));
      }
      // Under way once anything new is in the folder or the output changed.
      bool under_way = false;
      for (int wait = 0; wait < 20000 && !under_way; ++wait) {
        under_way = dir.folder.names().size() > 2 || read_all(out) != before;
        if (!under_way) ::usleep(100);
      }
      ::kill(pid, signal);
      int status = 0;
      ::waitpid(pid, &status, 0);
      interrupted = under_way && WIFSIGNALED(status) && WTERMSIG(status) == signal;
      if (!interrupted) continue;
      EXPECT_EQ(read_all(out), before);
      if (signal != SIGKILL) {
        EXPECT_EQ(dir.folder.names(), (std::vector<std::string>{"p.bin", "p.rw2"}));
      }
    }
    EXPECT_TRUE(interrupted) << "every dump ended before the signal";
  }
}

TEST(RawTools, ThumbnailsFitIn512) {
  TempDir dir;
  // A preview large enough (1100 >= 512) is used and turned by the container's orientation.
  const std::string in = dir.write("p.nef", preview_only(real_jpeg(1100, 700), 6));
  ToolRun r = run_tool({"--raw-thumb", in, dir.file("t.png"), "ignored"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(thumbnail 326x512 in \d+ ms\n)"))) << r.out;
  const Bytes png = read_all(dir.file("t.png"));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');

  // Sensor data: cropped to the camera frame (100 x 80), then fitted.
  r = run_tool({"--raw-thumb", dir.write("s.rw2", small_rw2()), dir.file("t.jpg")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(thumbnail 512x410 in \d+ ms\n)"))) << r.out;

  // Other formats the codec writes, told by their first bytes.
  const std::pair<const char*, std::string> formats[] = {
      {"t.JPG", "\xFF\xD8\xFF"}, {"t.bmp", "BM"}, {"t.tif", "II*"}, {"t.webp", "RIFF"}, {"t.ppm", "P6\n"}};
  for (const auto& [name, magic] : formats) {
    r = run_tool({"--raw-thumb", in, dir.file(name)});
    ASSERT_EQ(r.status, 0) << name << r.err;
    const Bytes b = read_all(dir.file(name));
    EXPECT_EQ(std::string(b.begin(), b.begin() + std::ptrdiff_t(std::min(b.size(), magic.size()))), magic) << name;
  }

  r = run_tool({"--raw-thumb", in, dir.file("t.xyz")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The file extension .xyz was not recognized as an image format\n");
  EXPECT_EQ(r.out, "");
}

TEST(RawTools, AnUnexpectedFailureEndsWithStatus101) {
  TempDir dir;
  const std::string in = dir.write("p.rw2", small_rw2());
  // Room for the file and the decode's buffers, none for 8 MiB thread stacks.
  const ToolRun r = run_tool({"--raw-dump", in, dir.file("p.bin")}, 6u << 20);
  EXPECT_EQ(r.status, 101) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir.file("p.bin")));
  EXPECT_EQ(r.err.rfind("the RAW tool failed unexpectedly: ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace qm
