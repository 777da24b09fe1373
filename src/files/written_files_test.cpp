#include "files/written_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "testkit/temp_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::put_text;
using testing::TestFolder;
using testing::text_of;

TEST(NumberedVariant, SplitsAtTheLastDotAndKeepsTheFolder) {
  struct Case {
    std::string path;
    std::string variant;
  } cases[] = {
      {"/p/photo.jpg", "/p/photo-2.jpg"},
      {"/p/notes", "/p/notes-2"},
      {"/p/.profile", "/p/.profile-2"},
      {"/p/archive.tar.gz", "/p/archive.tar-2.gz"},
      {"/p/name.", "/p/name-2"},
      {"photo.jpg", "photo-2.jpg"},  // a bare name stays bare
      {"", "./export-2"},
      {"/p/", "/p/export-2"},
      {"/p/bad\xff.jpg", "/p/export-2.jpg"},
      {"/p/shot.j\xffg", "/p/shot-2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_variant(c.path, 2).native(), c.variant) << c.path;
  }
  EXPECT_EQ(numbered_variant("/p/photo.jpg", 99999).native(), "/p/photo-99999.jpg");
}

TEST(UniqueOutputPath, SkipsEveryKindOfEntry) {
  TestFolder dir;
  const fs::path target = dir / "photo.jpg";
  EXPECT_EQ(*unique_output_path(target), target);
  put_text(target, "a");
  EXPECT_EQ(*unique_output_path(target), dir / "photo-2.jpg");
  put_text(dir / "photo-2.jpg", "b");
  EXPECT_EQ(*unique_output_path(target), dir / "photo-3.jpg");

  fs::create_directory(dir / "folder.jpg");
  EXPECT_EQ(*unique_output_path(dir / "folder.jpg"), dir / "folder-2.jpg");
  // A dangling link is an entry of its own, not a free name.
  fs::create_symlink(dir / "nowhere", dir / "link.jpg");
  EXPECT_EQ(*unique_output_path(dir / "link.jpg"), dir / "link-2.jpg");
  EXPECT_FALSE(fs::exists(dir / "photo-3.jpg"));
}

TEST(UniqueOutputPath, FailsWhenEveryNumberIsTaken) {
  TestFolder dir;
  put_text(dir / "full.txt", "");
  for (unsigned n = kFirstVariant; n <= kLastVariant; ++n) {
    const int fd = ::open((dir / ("full-" + std::to_string(n) + ".txt")).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto chosen = unique_output_path(dir / "full.txt");
  ASSERT_FALSE(chosen.ok());
  EXPECT_NE(chosen.error().find("full.txt"), std::string::npos);
  auto written = write_new_file(dir / "full.txt", ByteSpan{});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), chosen.error());
  EXPECT_EQ(text_of(dir / "full.txt"), "");
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteNewFile, NeverReplacesAndLeavesNoTemporaryFile) {
  TestFolder dir;
  const Bytes one{'o', 'n', 'e'}, two{'t', 'w', 'o'};
  EXPECT_EQ(*write_new_file(dir / "a.jpg", one), dir / "a.jpg");
  EXPECT_EQ(*write_new_file(dir / "a.jpg", two), dir / "a-2.jpg");
  EXPECT_EQ(text_of(dir / "a.jpg"), "one");
  EXPECT_EQ(text_of(dir / "a-2.jpg"), "two");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a-2.jpg", "a.jpg"}));
}

TEST(WriteNewFile, MovesOnWhenTheNameIsTakenWhileWriting) {
  TestFolder dir;
  const fs::path target = dir / "race.png";
  auto written = write_new_file(target, [&](const fs::path& temp) {
    put_text(target, "someone else");
    put_text(temp, "mine");
    return ok_status();
  });
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, dir / "race-2.png");
  EXPECT_EQ(text_of(target), "someone else");
  EXPECT_EQ(text_of(dir / "race-2.png"), "mine");
}

TEST(WriteNewFile, AFailedWriteLeavesNothing) {
  TestFolder dir;
  auto written = write_new_file(dir / "x.tif", [](const fs::path& temp) -> Status {
    put_text(temp, "half");
    return fail("disk trouble");
  });
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "disk trouble");
  EXPECT_TRUE(names_in(dir.path()).empty());

  auto missing = write_new_file(dir / "no" / "such" / "x.bin", Bytes{1});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Sets a file's last-write time `seconds` into the past.
void age(const fs::path& file, long seconds) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(WriteNewFile, RemovesStaleTemporaryFilesOfItsOwnNamingOnly) {
  TestFolder dir;
  // Left by exports that were killed half-way, an hour ago.
  for (const char* name : {".qm-write-a1B2c3", ".qm-write-ZZZZZZ"}) {
    put_text(dir / name, std::string(4096, 'x'));
    age(dir / name, 3600);
  }
  // Not ours, or not stale: a fresh one may belong to a write in progress.
  for (const char* name : {".qm-write-fresh1", ".qm-write-toolong", ".qm-write-ab_cd1", "qm-write-a1B2c3", "photo.jpg"}) {
    put_text(dir / name, "keep");
    if (std::string(name) != ".qm-write-fresh1") age(dir / name, 3600);
  }
  fs::create_directory(dir / ".qm-write-folder");
  age(dir / ".qm-write-folder", 3600);
  // An old one that a writer (here, of this process) still holds locked.
  put_text(dir / ".qm-write-Locked", "busy");
  age(dir / ".qm-write-Locked", 3600);
  const int held = ::open((dir / ".qm-write-Locked").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE(write_new_file(dir / "export.jpg", Bytes{1}).ok());
  ::close(held);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".qm-write-Locked", ".qm-write-ab_cd1", ".qm-write-folder", ".qm-write-fresh1",
                                      ".qm-write-toolong", "export.jpg", "photo.jpg", "qm-write-a1B2c3"}));
}

TEST(WriteNewFile, AWriteInProgressKeepsItsTemporaryFile) {
  TestFolder dir;
  // While one export is being written, another write to the folder runs its
  // clean-up; the first temporary file, however old it looks, stays.
  auto outer = write_new_file(dir / "slow.tif", [&](const fs::path& temp) -> Status {
    put_text(temp, "slow content");
    age(temp, 3600);
    if (!write_new_file(dir / "quick.jpg", Bytes{1}).ok()) return fail("inner write failed");
    return fs::exists(temp) ? ok_status() : fail("the temporary file was removed");
  });
  ASSERT_TRUE(outer.ok()) << outer.error();
  EXPECT_EQ(text_of(dir / "slow.tif"), "slow content");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"quick.jpg", "slow.tif"}));
}

TEST(WriteNewFile, GivesTheFileTheUsualPermissions) {
  TestFolder dir;
  const mode_t old = ::umask(022);
  auto written = write_new_file(dir / "perm.bin", Bytes{1, 2});
  ::umask(old);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(fs::status(*written).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(CreateParentFolders, CreatesAncestorsOrAnswersTheSystemText) {
  TestFolder dir;
  EXPECT_TRUE(create_parent_folders(dir / "a" / "b" / "c.jpg").ok());
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
  EXPECT_TRUE(create_parent_folders("bare.jpg").ok());
  put_text(dir / "file", "x");
  auto blocked = create_parent_folders(dir / "file" / "sub" / "c.jpg");
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos);
}

TEST(RgbaToRgb, DropsAlphaAndAShortTail) {
  const Bytes rgba{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(rgba_to_rgb(rgba), (Bytes{1, 2, 3, 5, 6, 7}));
  EXPECT_TRUE(rgba_to_rgb(Bytes{}).empty());
}

TEST(PathText, ReplacesInvalidBytes) {
  EXPECT_EQ(path_text("/p/caf\xc3\xa9.jpg"), "/p/caf\xc3\xa9.jpg");
  EXPECT_EQ(path_text("/p/a\xff" "b"), "/p/a\xef\xbf\xbd" "b");
}

}  // namespace
}  // namespace qm
