/*
 * Tests storing and fetching mattes through the real file system, with the cache folder moved into
 * a fresh test folder. Stores go through put and reads through cmd::matte_get, and both check the
 * key in matte_path. Besides plain round trips, the tests cover bad keys, a store that fails at
 * the rename, the clean-up of old leftovers, and reads that run while another thread stores.
 */
#include "files/matte_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/folders.h"
#include "command/commands.h"
#include "testkit/temp_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::TestFolder;
using testing::text_of;

class MatteFiles : public ::testing::Test {
 protected:
  fs::path mattes() const { return app_cache_dir() / "mattes"; }
  // Takes the two steps of a store in order: matte_path checks the key and makes the folder that
  // store_matte then writes into.
  Status put(const std::string& key, const Bytes& body) {
    auto file = matte_path(key);
    if (!file) return std::move(file).take_error();
    return store_matte(*file, body);
  }

  // Declared before xdg_, which needs its path on construction.
  TestFolder dir_;
  testing::ScopedXdgFolders xdg_{dir_.path()};
};

TEST_F(MatteFiles, MalformedKeysCreateNothing) {
  // 65 digits are one more than kLongestMatteKey; the other keys are empty or hold a character
  // that is no hexadecimal digit.
  for (const std::string& key : std::vector<std::string>{"", std::string(65, 'a'), "abcg", "../../x", "ab.cd", "a b"}) {
    EXPECT_EQ(cmd::matte_get(key).error(), "bad key") << key;
    EXPECT_EQ(put(key, Bytes{1}).error(), "bad key") << key;
  }
  EXPECT_FALSE(fs::exists(mattes()));
}

TEST_F(MatteFiles, StoresAndReplacesBytesUnderTheKey) {
  const std::string key(64, 'f');
  auto nothing = cmd::matte_get(key);
  ASSERT_TRUE(nothing.ok());
  // A matte not stored yet is a success with no bytes, not an error. The lookup has already made
  // the folder.
  EXPECT_TRUE(nothing->empty());
  EXPECT_TRUE(fs::is_directory(mattes()));

  ASSERT_TRUE(put(key, Bytes{1, 2, 3, 4}).ok());
  ASSERT_TRUE(put(key, Bytes{9}).ok());
  EXPECT_EQ(*cmd::matte_get(key), Bytes{9});

  ASSERT_TRUE(put("ABCDEF0123", Bytes{}).ok());
  // An empty matte reads back just like a missing one, so the file itself is checked too. Its name
  // keeps the key's upper case.
  EXPECT_TRUE(fs::exists(mattes() / "ABCDEF0123.bin"));
  EXPECT_TRUE(cmd::matte_get("ABCDEF0123")->empty());
}

TEST_F(MatteFiles, PutFailures) {
  // A folder under the matte's final name lets the write aside succeed and makes the rename fail.
  fs::create_directories(mattes() / "dead.bin");
  EXPECT_EQ(put("dead", Bytes{1}).error(), "Is a directory (os error 21)");
  EXPECT_TRUE(cmd::matte_get("dead")->empty());
  // Nothing written aside is left behind by a failed store.
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(mattes())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<fs::path>{"dead.bin"});
}

TEST_F(MatteFiles, StoresLeftHalfWayByAKilledWriterAreRemoved) {
  fs::create_directories(mattes());
  // The first name follows the older naming that store_matte passes to the clean-up, the second
  // the present one with its sixteen digits.
  const std::vector<std::string> leftovers = {"abc123.bin.4242-7.part", ".qm-4242-00000000000000aa.part"};
  // The first is kept for its recent time alone, "notes.part" because it fits neither naming, and
  // the last because it is a finished matte.
  const std::vector<std::string> kept = {"abc124.bin.4242-8.part", "notes.part", "abc125.bin"};
  for (const auto& name : leftovers) testing::put_text(mattes() / name, std::string(1 << 16, 'x'));
  for (const auto& name : kept) testing::put_text(mattes() / name, "keep");
  // An hour old, all but one leftover of a store that may still be going on.
  timespec old[2];
  ::clock_gettime(CLOCK_REALTIME, &old[0]);
  // 3,600 seconds is well past kStaleTemporaryAge, which is 600.
  old[0].tv_sec -= 3600;
  old[1] = old[0];
  for (const auto& name : {leftovers[0], leftovers[1], kept[1], kept[2]})
    ASSERT_EQ(::utimensat(AT_FDCWD, (mattes() / name).c_str(), old, 0), 0);

  // The clean-up runs at the first store into a folder, so the leftovers must be in place and aged
  // before this call.
  ASSERT_TRUE(put("abc126", Bytes{1}).ok());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(mattes())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"abc124.bin.4242-8.part", "abc125.bin", "abc126.bin", "notes.part"}));
}

TEST_F(MatteFiles, AReaderNeverSeesHalfAMatte) {
  const std::string key = "abc123";
  const std::size_t size = 1 << 20;
  // Stored before the writer starts, since a read that found no matte would count as torn.
  ASSERT_TRUE(put(key, Bytes(size, 1)).ok());
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // The fill alternates between 1 and 2, so a mixture of two successive stores shows up as
    // unequal bytes.
    for (int i = 0; i < 60; ++i) (void)put(key, Bytes(size, std::uint8_t(i % 2 + 1)));
    done = true;
  });
  int torn = 0;
  while (!done) {
    auto got = cmd::matte_get(key);
    ASSERT_TRUE(got.ok());
    const bool whole = got->size() == size && std::all_of(got->begin(), got->end(), [&](std::uint8_t b) { return b == got->front(); });
    if (!whole) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "reads that saw an empty, short or mixed matte";
}

}  // namespace
}  // namespace qm
