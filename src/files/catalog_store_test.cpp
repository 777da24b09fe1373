/*
 * Runs saves, loads and backups of the catalog against real files in a temporary application data
 * folder. Each test plants files or saves through the commands, then compares the texts and, where
 * leftovers matter, the list of names in the folder. A save first turns the catalog in place into
 * the backup and then renames the new text over it, so the expected backup is normally one save
 * behind, and further behind when the replaced text was not JSON. FileSizeLimit makes large writes
 * fail, which brings out the error paths.
 */
#include "files/catalog_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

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
  // Sorted because a directory is listed in no fixed order. A temporary file left behind shows up
  // as an extra name. The folder must exist, or the iterator throws.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(app_data_dir())) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Must stay above xdg_, which takes its path during construction. Members are destroyed in
  // reverse, so the folder outlives the redirection into it.
  TestFolder dir_;
  testing::ScopedXdgFolders xdg_{dir_.path()};
};

TEST_F(CatalogStore, SavesKeepOneBackupOfThePreviousText) {
  EXPECT_EQ(*cmd::load_catalog(), Json(nullptr));
  // The load found no catalog, yet made the folder: catalog_path creates it before anything is
  // looked up.
  EXPECT_TRUE(fs::is_directory(app_data_dir()));

  ASSERT_EQ(*cmd::save_catalog("[\"first\"]"), Json(nullptr));
  EXPECT_EQ(text_of(file("catalog.json")), "[\"first\"]");
  // The first save finds nothing at the target, so it skips the backup step.
  EXPECT_FALSE(fs::exists(file("catalog.json.bak")));

  ASSERT_TRUE(cmd::save_catalog("{\"version\":1,\"photos\":[\"caf\xc3\xa9\"]}").ok());
  EXPECT_EQ(text_of(file("catalog.json.bak")), "[\"first\"]");

  // The text being saved is not checked. Only the text it replaces is, and that one is valid JSON,
  // so it becomes the backup.
  ASSERT_TRUE(cmd::save_catalog("third, not JSON").ok());
  EXPECT_EQ(text_of(file("catalog.json")), "third, not JSON");
  EXPECT_EQ(text_of(file("catalog.json.bak")), "{\"version\":1,\"photos\":[\"caf\xc3\xa9\"]}");
  EXPECT_EQ(names(), (std::vector<std::string>{"catalog.json", "catalog.json.bak"}));
  // The text comes back as one JSON string and is not parsed, so it need not be JSON itself.
  EXPECT_EQ(*cmd::load_catalog(), Json("third, not JSON"));
  // A text that is not JSON never becomes the backup.
  ASSERT_TRUE(cmd::save_catalog("[4]").ok());
  EXPECT_EQ(text_of(file("catalog.json.bak")), "{\"version\":1,\"photos\":[\"caf\xc3\xa9\"]}");
}

TEST_F(CatalogStore, ACatalogThatIsNotJsonNeverReplacesTheBackup) {
  const std::string good = "{\"version\":1,\"photos\":[{\"id\":\"a\"}],\"presets\":[]}";
  struct Case {
    const char* what;
    std::optional<std::string> catalog;  // none: no catalog.json
  } cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() / 2)},
      {"a bad byte", "{\"version\":1,\"photos\":[{\"id\":\"\xff\"}],\"presets\":[]}"},
      {"a NUL", std::string("{\"version\":1,\0\"photos\":[]}", 23)},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes away the valid catalog saved by the previous round. In the "missing" case nothing
    // overwrites it, and it would become the backup.
    fs::remove(file("catalog.json"));
    put_text(file("catalog.json.bak"), good);
    if (c.catalog) put_text(file("catalog.json"), *c.catalog);
    // A planted file is not the one remembered from the last save, so refresh_backup has to read
    // and parse it here.
    ASSERT_EQ(*cmd::save_catalog("{\"version\":1,\"photos\":[],\"presets\":[]}"), Json(nullptr));
    EXPECT_EQ(text_of(file("catalog.json.bak")), good);
    EXPECT_EQ(text_of(file("catalog.json")), "{\"version\":1,\"photos\":[],\"presets\":[]}");
  }
}

TEST_F(CatalogStore, ACatalogKeptThroughALinkIsSavedThereWithAnIndependentBackup) {
  const fs::path elsewhere = dir_ / "synced" / "my-catalog.json";
  // The links below are made before any save has run, so the folder must be there already.
  fs::create_directories(app_data_dir());
  // A symbolic link is written through, so the file it names keeps being
  // saved; a hard link is a second name of the user's file.
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    // Removes the name only: a symbolic link goes without the file it points to.
    fs::remove(file("catalog.json"));
    fs::remove(file("catalog.json.bak"));
    put_text(elsewhere, "[\"one\"]");
    if (symbolic) fs::create_symlink(elsewhere, file("catalog.json"));
    else fs::create_hard_link(elsewhere, file("catalog.json"));
    ASSERT_EQ(*cmd::save_catalog("[\"two\"]"), Json(nullptr));
    // Neither kind of link passes is_plain_single_file: lstat sees a symbolic link as no regular
    // file, and the hard link gives a link count of 2. Both therefore get a copy.
    EXPECT_EQ(text_of(file("catalog.json.bak")), "[\"one\"]");
    EXPECT_EQ(text_of(file("catalog.json")), "[\"two\"]");
    // With the hard link, the rename puts a new file under catalog.json, and the outside file
    // keeps the old text.
    if (symbolic) {
      EXPECT_TRUE(fs::is_symlink(file("catalog.json")));
      EXPECT_EQ(text_of(elsewhere), "[\"two\"]");
      EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.parent_path()), {}), 1);  // nothing left beside it
    }
    // The user edits the outside file in place: the backup stays as it was.
    std::ofstream(elsewhere, std::ios::in | std::ios::out | std::ios::binary) << "[\"ed";
    // Opened for input and output, the file is not truncated, and four bytes change in place: in
    // the hard link round ["one"] becomes ["ede"]. A backup sharing that file would show the same.
    EXPECT_EQ(text_of(file("catalog.json.bak")), "[\"one\"]");
    EXPECT_FALSE(fs::equivalent(file("catalog.json.bak"), elsewhere));
  }
}

TEST_F(CatalogStore, TwoInstancesSharingTheFolderNeverFailASave) {
  ASSERT_TRUE(cmd::save_catalog("[0]").ok());
  std::atomic<int> failures{0};
  std::string first_failure;
  std::mutex lock;
  // Captures by reference, which holds because both threads are joined before the captured
  // variables go out of scope.
  auto instance = [&](int id) {
    for (int i = 0; i < 300; ++i) {
      auto saved = cmd::save_catalog("[" + std::to_string(id * 1000 + i) + "]");
      // The counter rises only on a failed save, and just one thread can see the old value 0, so
      // one message is kept.
      if (!saved && failures++ == 0) {
        std::lock_guard hold(lock);
        first_failure = saved.error();
      }
    }
  };
  std::thread a(instance, 1), b(instance, 2);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0) << first_failure;
  EXPECT_EQ(names(), (std::vector<std::string>{"catalog.json", "catalog.json.bak"}));
  // Which thread saves last is not fixed, so only a whole JSON text is asked for, not a certain
  // number.
  EXPECT_TRUE(Json::accept(text_of(file("catalog.json"))));
}

TEST_F(CatalogStore, LoadAnswers) {
  put_text(file("catalog.json.bak"), "old");
  EXPECT_EQ(*cmd::load_catalog(), Json(nullptr));  // the backup is never read

  put_text(file("catalog.json"), "");
  // An empty file gives an empty string, which differs from the null given when there is no file.
  EXPECT_EQ(*cmd::load_catalog(), Json(""));

  // The byte c3 opens a two-byte sequence, and 28 cannot continue it.
  put_text(file("catalog.json"), "{\"a\":\"\xc3\x28\"}");
  EXPECT_EQ(cmd::load_catalog().error(), "stream did not contain valid UTF-8");

  fs::remove(file("catalog.json"));
  fs::create_directory(file("catalog.json"));
  // A folder passes the existence check, so the error comes from the read.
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
    // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write return EFBIG.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
    // limit again without privileges.
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit goes back first, so no write can meet it once the signal has its old handler again.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(CatalogStore, AFullDiskNeverLeavesATruncatedBackup) {
  // A valid JSON string of 2,097,154 bytes, quotes included, twice the limit of 1,048,576 set
  // below.
  const std::string large = "\"" + std::string(2 << 20, 'x') + "\"";
  ASSERT_TRUE(cmd::save_catalog("[1]").ok());
  ASSERT_TRUE(cmd::save_catalog(large).ok());
  {
    // The small new catalog fits; a copy of the large one would not, and
    // copying it over the backup in place once cut the backup short.
    FileSizeLimit full(1 << 20);
    // The large catalog has a single name, so its backup is a hard link and only the three bytes
    // of the new text are written.
    ASSERT_EQ(*cmd::save_catalog("[3]"), Json(nullptr));
  }
  EXPECT_EQ(text_of(file("catalog.json")), "[3]");
  EXPECT_TRUE(text_of(file("catalog.json.bak")) == large);  // not printed: 2 MB
  EXPECT_EQ(names(), (std::vector<std::string>{"catalog.json", "catalog.json.bak"}));
}

TEST_F(CatalogStore, ABackupThatCannotBeMadeLeavesTheEarlierOneWhole) {
  const std::string large = "\"" + std::string(2 << 20, 'x') + "\"";
  ASSERT_TRUE(cmd::save_catalog("[1]").ok());
  ASSERT_TRUE(cmd::save_catalog(large).ok());
  // A second name of the catalog: its backup must be a copy, and a copy of
  // it does not fit.
  fs::create_hard_link(file("catalog.json"), dir_ / "second-name.json");
  {
    FileSizeLimit full(1 << 20);
    EXPECT_FALSE(refresh_backup(file("catalog.json"), file("catalog.json.bak")));
    // The copy failed in its temporary file, before any rename, so the backup was not touched.
    EXPECT_EQ(text_of(file("catalog.json.bak")), "[1]");
    ASSERT_EQ(*cmd::save_catalog("[3]"), Json(nullptr));  // the save goes on
  }
  EXPECT_EQ(text_of(file("catalog.json")), "[3]");
  EXPECT_EQ(text_of(file("catalog.json.bak")), "[1]");
  EXPECT_EQ(names(), (std::vector<std::string>{"catalog.json", "catalog.json.bak"}));
}

TEST_F(CatalogStore, AFailedTemporaryWriteKeepsTheCatalog) {
  ASSERT_TRUE(cmd::save_catalog("[\"kept\"]").ok());
  FileSizeLimit full(1 << 20);
  auto answer = cmd::save_catalog("\"" + std::string(2 << 20, 'x') + "\"");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "File too large (os error 27)");
  EXPECT_EQ(text_of(file("catalog.json")), "[\"kept\"]");
  EXPECT_EQ(*cmd::load_catalog(), Json("[\"kept\"]"));
  // No backup appears although the old catalog is valid JSON: the new text is written first, and
  // its failure ends the save before the backup step.
  EXPECT_EQ(names(), (std::vector<std::string>{"catalog.json"}));
}

TEST_F(CatalogStore, AFailedRenameAnswersTheSystemText) {
  // A folder with something in it cannot be replaced by renaming a file over it.
  fs::create_directories(file("catalog.json") / "x");
  auto answer = cmd::save_catalog("new");
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find(" (os error "), std::string::npos) << answer.error();
  EXPECT_TRUE(fs::is_directory(file("catalog.json") / "x"));
}

TEST_F(CatalogStore, AnUncreatableFolderIsReported) {
  // Only the parent is made, so that a plain file can take the folder's own name and creating the
  // folder fails.
  fs::create_directories(app_data_dir().parent_path());
  put_text(app_data_dir(), "a file where the folder belongs");
  for (const auto& answer : {cmd::save_catalog("x"), cmd::load_catalog()}) {
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find(" (os error "), std::string::npos) << answer.error();
  }
}

}  // namespace
}  // namespace qm
