#include "files/catalog_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "base/folders.h"
#include "command/commands.h"
#include "testkit/temp_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::put_text;
using testing::TestFolder;
using testing::text_of;

class CatalogStore : public ::testing::Test {
 protected:
  fs::path file(const char* name) const { return app_data_dir() / name; }

  TestFolder dir_;
  testing::ScopedXdgFolders xdg_{dir_.path()};
};

TEST_F(CatalogStore, SavesKeepOneBackupOfThePreviousText) {
  EXPECT_EQ(*cmd::load_catalog(), Json(nullptr));
  EXPECT_TRUE(fs::is_directory(app_data_dir()));

  ASSERT_EQ(*cmd::save_catalog("first"), Json(nullptr));
  EXPECT_EQ(text_of(file("catalog.json")), "first");
  EXPECT_FALSE(fs::exists(file("catalog.json.bak")));

  ASSERT_TRUE(cmd::save_catalog("{\"version\":1,\"photos\":[\"caf\xc3\xa9\"]}").ok());
  EXPECT_EQ(text_of(file("catalog.json.bak")), "first");

  ASSERT_TRUE(cmd::save_catalog("third").ok());
  EXPECT_EQ(text_of(file("catalog.json")), "third");
  EXPECT_EQ(text_of(file("catalog.json.bak")), "{\"version\":1,\"photos\":[\"caf\xc3\xa9\"]}");
  EXPECT_FALSE(fs::exists(file("catalog.json.tmp")));
  EXPECT_EQ(*cmd::load_catalog(), Json("third"));
}

TEST_F(CatalogStore, LoadAnswers) {
  put_text(file("catalog.json.bak"), "old");
  EXPECT_EQ(*cmd::load_catalog(), Json(nullptr));  // the backup is never read

  put_text(file("catalog.json"), "");
  EXPECT_EQ(*cmd::load_catalog(), Json(""));

  put_text(file("catalog.json"), "{\"a\":\"\xc3\x28\"}");
  EXPECT_EQ(cmd::load_catalog().error(), "stream did not contain valid UTF-8");

  fs::remove(file("catalog.json"));
  fs::create_directory(file("catalog.json"));
  EXPECT_EQ(cmd::load_catalog().error(), "Is a directory (os error 21)");
}

TEST_F(CatalogStore, AFailedBackupDoesNotStopTheSave) {
  ASSERT_TRUE(cmd::save_catalog("one").ok());
  fs::create_directories(file("catalog.json.bak") / "in-the-way");
  ASSERT_EQ(*cmd::save_catalog("two"), Json(nullptr));
  EXPECT_EQ(text_of(file("catalog.json")), "two");
}

// Writes beyond `bytes` fail with EFBIG while it lives, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(CatalogStore, AFullDiskNeverLeavesATruncatedBackup) {
  const std::string large(2 << 20, 'x');
  ASSERT_TRUE(cmd::save_catalog("one").ok());
  ASSERT_TRUE(cmd::save_catalog(large).ok());
  {
    // The small new catalog fits; a copy of the large one would not, and
    // copying it over the backup in place once cut the backup short.
    FileSizeLimit full(1 << 20);
    ASSERT_EQ(*cmd::save_catalog("three"), Json(nullptr));
  }
  EXPECT_EQ(text_of(file("catalog.json")), "three");
  EXPECT_EQ(text_of(file("catalog.json.bak")), large);
  EXPECT_FALSE(fs::exists(file("catalog.json.bak.tmp")));
}

TEST_F(CatalogStore, ABackupThatCannotBeMadeLeavesTheEarlierOneWhole) {
  ASSERT_TRUE(cmd::save_catalog("one").ok());
  ASSERT_TRUE(cmd::save_catalog("two").ok());
  // A folder where the new backup is made aside: neither a link nor a copy
  // can be put there.
  fs::create_directories(file("catalog.json.bak.tmp") / "x");
  EXPECT_FALSE(refresh_backup(file("catalog.json"), file("catalog.json.bak")));
  EXPECT_EQ(text_of(file("catalog.json.bak")), "one");
  ASSERT_EQ(*cmd::save_catalog("three"), Json(nullptr));  // the save goes on
  EXPECT_EQ(text_of(file("catalog.json")), "three");
  EXPECT_EQ(text_of(file("catalog.json.bak")), "one");
}

TEST_F(CatalogStore, AFailedTemporaryWriteKeepsTheCatalog) {
  ASSERT_TRUE(cmd::save_catalog("kept").ok());
  // A folder named like the temporary file makes the first write fail.
  fs::create_directories(file("catalog.json.tmp") / "x");
  auto answer = cmd::save_catalog("lost");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Is a directory (os error 21)");
  EXPECT_EQ(text_of(file("catalog.json")), "kept");
  EXPECT_EQ(*cmd::load_catalog(), Json("kept"));
}

TEST_F(CatalogStore, AFailedRenameAnswersTheSystemText) {
  fs::create_directories(file("catalog.json") / "x");
  auto answer = cmd::save_catalog("new");
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find(" (os error "), std::string::npos) << answer.error();
  EXPECT_TRUE(fs::is_directory(file("catalog.json") / "x"));
}

TEST_F(CatalogStore, AnUncreatableFolderIsReported) {
  fs::create_directories(app_data_dir().parent_path());
  put_text(app_data_dir(), "a file where the folder belongs");
  for (const auto& answer : {cmd::save_catalog("x"), cmd::load_catalog()}) {
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find(" (os error "), std::string::npos) << answer.error();
  }
}

}  // namespace
}  // namespace qm
