/*
 * Exercises the naming, writing and clean-up of new files against real folders: how a variant is
 * spelled, how a finished temporary file gets its name, and which leftovers of earlier runs are
 * removed. names_in lists a whole folder, so a forgotten temporary file shows up as an extra name.
 * The clean-up tests build names with ours and backdate files with age; they rely on a folder
 * being looked through at the first write to it in a process. One test forks, because a write in
 * progress elsewhere needs a second process.
 */
#include "files/written_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  // "name." ends in its only dot, so the extension is empty and the dot is not put back. The empty
  // path gets the folder ".", while a bare name has an empty parent and gains none.
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_variant(c.path, 2).native(), c.variant) << c.path;
  }
  // The highest number in use, kLastVariant; numbers are not padded.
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
  // is_taken asks only whether an entry exists, so a folder blocks the name just as a file does.
  EXPECT_EQ(*unique_output_path(dir / "folder.jpg"), dir / "folder-2.jpg");
  // A dangling link is an entry of its own, not a free name.
  fs::create_symlink(dir / "nowhere", dir / "link.jpg");
  // lstat() looks at the link itself; following it to the missing target would make the name seem
  // free.
  EXPECT_EQ(*unique_output_path(dir / "link.jpg"), dir / "link-2.jpg");
  // photo-3.jpg was answered above but is still absent: the function reserves nothing, so a caller
  // can lose the name before using it.
  EXPECT_FALSE(fs::exists(dir / "photo-3.jpg"));
}

TEST(UniqueOutputPath, FailsWhenEveryNumberIsTaken) {
  TestFolder dir;
  put_text(dir / "full.txt", "");
  // Fills 2 to 99999, which is 99998 files besides the plain name, so no candidate is left.
  for (unsigned n = kFirstVariant; n <= kLastVariant; ++n) {
    const int fd = ::open((dir / ("full-" + std::to_string(n) + ".txt")).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto chosen = unique_output_path(dir / "full.txt");
  ASSERT_FALSE(chosen.ok());
  EXPECT_NE(chosen.error().find("full.txt"), std::string::npos);
  // write_new_file walks the numbers in a loop of its own, so it is checked separately; both loops
  // end in no_free_name and must give the same text.
  auto written = write_new_file(dir / "full.txt", ByteSpan{});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), chosen.error());
  EXPECT_EQ(text_of(dir / "full.txt"), "");
}

// Sorted, because directory_iterator gives entries in no fixed order. Names with a leading dot are
// included, which the temporary files have.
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
  // "a-2.jpg" sorts first because '-' comes before '.' in ASCII.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a-2.jpg", "a.jpg"}));
}

TEST(WriteNewFile, MovesOnWhenTheNameIsTakenWhileWriting) {
  TestFolder dir;
  const fs::path target = dir / "race.png";
  // The writer runs before any name is tried, so a file it puts at the target is found at n = 1
  // and the content goes to n = 2.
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
  // The writer fails after a partial write. Its message is returned before any name is tried, and
  // the temporary file must go too.
  auto written = write_new_file(dir / "x.tif", [](const fs::path& temp) -> Status {
    put_text(temp, "half");
    return fail("disk trouble");
  });
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "disk trouble");
  EXPECT_TRUE(names_in(dir.path()).empty());

  // write_new_file does not create folders; callers run create_parent_folders first. Here the
  // temporary file already has nowhere to go.
  auto missing = write_new_file(dir / "no" / "such" / "x.bin", Bytes{1});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Sets a file's last-write time `seconds` into the past.
void age(const fs::path& file, long seconds) {
  // utimensat() takes the access time first and the write time second; both are set to the same
  // moment.
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  // Without AT_SYMLINK_NOFOLLOW, ageing the link in the clean-up test would change photo.jpg and
  // leave the link fresh. A failed ASSERT leaves only this function, not the test that called it.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A name of the program's own temporary naming (see files/temporary_files).
std::string ours(const char* random) { return ".qm-4242-" + std::string(random) + ".part"; }

TEST(WriteNewFile, RemovesStaleTemporaryFilesOfItsOwnNamingOnly) {
  TestFolder dir;
  // Left by an export that was killed half-way, an hour ago.
  put_text(dir / ours("00000000000000aa"), std::string(4096, 'x'));
  // Ageing comes after the content is written, since writing renews the time.
  age(dir / ours("00000000000000aa"), 3600);
  // A user's own files, however close to the naming, and files of it that
  // someone may still use: fresh, locked in any way, a link, a folder, a
  // file with a second name.
  for (const std::string name : {".qm-write-a1B2c3", ".qm-4242-00000000000000AA.part", ".qm-4242-0000000000000aa.part",
                                 ".qm-x-00000000000000aa.part", "photo.jpg"})
    put_text(dir / name, "keep");
  for (const char* random : {"00000000000000bb", "00000000000000cc", "00000000000000dd", "0000000000000022"})
    put_text(dir / ours(random), "keep");
  // The file now has two names, so its link count is 2.
  fs::create_hard_link(dir / ours("0000000000000022"), dir / "second-name");
  fs::create_symlink(dir / "photo.jpg", dir / ours("00000000000000ee"));
  fs::create_directory(dir / ours("00000000000000ff"));
  // Taken before the export runs, so it still lists the stale file, which is taken out of the
  // expected names below.
  const std::vector<std::string> kept = names_in(dir.path());
  // All but the fresh file are now an hour old, so age cannot be what saves the others: each must
  // be kept for its name, its lock or its kind.
  for (const auto& name : kept)
    if (name != ours("00000000000000bb") && name != ours("00000000000000aa")) age(dir / name, 3600);
  // A record lock, as another program takes with fcntl(), and a flock().
  const int record = ::open((dir / ours("00000000000000cc")).c_str(), O_RDWR | O_CLOEXEC);
  struct flock part {};
  // A shared lock on the first byte alone must be enough to keep the file. Record locks belong to
  // the process, and the clean-up runs in this same one, where F_GETLK would not report it.
  part.l_type = F_RDLCK;
  part.l_whence = SEEK_SET;
  part.l_len = 1;
  ASSERT_EQ(::fcntl(record, F_SETLK, &part), 0);
  const int whole = ::open((dir / ours("00000000000000dd")).c_str(), O_RDONLY | O_CLOEXEC);
  // A flock() belongs to the open file, so even within this process an exclusive request through
  // another descriptor conflicts with it.
  ASSERT_EQ(::flock(whole, LOCK_SH), 0);

  // This first write to the folder triggers the clean-up. Both descriptors stay open until it
  // returns, since closing them would drop the locks.
  ASSERT_TRUE(write_new_file(dir / "export.jpg", Bytes{1}).ok());
  ::close(record);
  ::close(whole);
  std::vector<std::string> left = kept;
  left.erase(std::find(left.begin(), left.end(), ours("00000000000000aa")));
  left.push_back("export.jpg");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(dir.path()), left);

  // The folder was looked through once in this run; a later write leaves a
  // new leftover for the next run, however large the folder.
  put_text(dir / ours("0000000000000011"), "x");
  age(dir / ours("0000000000000011"), 3600);
  ASSERT_TRUE(write_new_file(dir / "export.jpg", Bytes{2}).ok());
  EXPECT_TRUE(fs::exists(dir / ours("0000000000000011")));
}

TEST(WriteNewFile, AWriteInProgressInAnotherProcessKeepsItsTemporaryFile) {
  TestFolder dir;
  // The other process writes slowly: its temporary file looks an hour old
  // when this one cleans the folder up.
  int ready[2], go_on[2];
  // ready tells the parent that the temporary file exists and looks old; go_on tells the child
  // that the parent's write is over.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go_on), 0);
  // The child leaves through _exit, so its copy of dir is not destroyed and the folder stays for
  // the parent.
  const pid_t writer = ::fork();
  if (writer == 0) {
    auto written = write_new_file(dir / "slow.tif", [&](const fs::path& temp) -> Status {
      put_text(temp, "slow content");
      age(temp, 3600);
      char c = 0;
      // Blocks inside the writer, which keeps the temporary file in use for the whole of the
      // parent's write.
      if (::write(ready[1], &c, 1) != 1 || ::read(go_on[0], &c, 1) != 1) return fail("no signal");
      return fs::exists(temp) ? ok_status() : fail("the temporary file was removed");
    });
    ::_exit(written.ok() ? 0 : 1);
  }
  char c = 0;
  // Without this wait the parent could look through the folder before the child's file is there,
  // and the test would prove nothing.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_TRUE(write_new_file(dir / "quick.jpg", Bytes{1}).ok());
  ASSERT_EQ(::write(go_on[1], &c, 1), 1);
  int status = 0;
  // The child names its file only after the signal, so slow.tif can be checked only once it has
  // exited.
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text_of(dir / "slow.tif"), "slow content");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"quick.jpg", "slow.tif"}));
  for (int fd : {ready[0], ready[1], go_on[0], go_on[1]}) ::close(fd);
}

TEST(WriteNewFile, GivesTheFileTheUsualPermissions) {
  TestFolder dir;
  // The umask belongs to the whole process, so it is put back before any assertion can leave the
  // test. With 022 a new file gets 0666 less 022, which is 0644.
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
  // A bare name has an empty parent path, so the call succeeds without touching the disk.
  EXPECT_TRUE(create_parent_folders("bare.jpg").ok());
  put_text(dir / "file", "x");
  // An ancestor is a regular file, so create_directories fails and its error code becomes the
  // message.
  auto blocked = create_parent_folders(dir / "file" / "sub" / "c.jpg");
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos);
}

TEST(RgbaToRgb, DropsAlphaAndAShortTail) {
  const Bytes rgba{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // 10 / 4 gives 2 whole pixels; bytes 4 and 8 are dropped as alpha, and 9 and 10 as the short
  // tail.
  EXPECT_EQ(rgba_to_rgb(rgba), (Bytes{1, 2, 3, 5, 6, 7}));
  EXPECT_TRUE(rgba_to_rgb(Bytes{}).empty());
}

TEST(PathText, ReplacesInvalidBytes) {
  EXPECT_EQ(path_text("/p/caf\xc3\xa9.jpg"), "/p/caf\xc3\xa9.jpg");
  // 0xFF never occurs in UTF-8, and EF BF BD is the encoding of U+FFFD. The literals are split
  // because "b" is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(path_text("/p/a\xff" "b"), "/p/a\xef\xbf\xbd" "b");
}

}  // namespace
}  // namespace qm
