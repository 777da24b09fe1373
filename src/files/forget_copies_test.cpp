/*
 * Checks that forget_copies deletes regular files inside "Photos" and leaves everything else. One
 * call mixes paths that qualify with paths that must be skipped, then the count and the files on
 * disk are compared. A skipped path does not stop the ones after it.
 */
#include <gtest/gtest.h>

#include "base/folders.h"
#include "command/commands.h"
#include "testkit/temp_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::put_text;
using testing::TestFolder;

TEST(ForgetCopies, RemovesOnlyFilesInsidePhotos) {
  TestFolder dir;
  testing::ScopedXdgFolders xdg(dir.path());
  // The "Photos" folder cannot be made canonical while it is missing, so the answer is 0, not an
  // error.
  EXPECT_EQ(*cmd::forget_copies({(dir / "x").native()}), Json(0));  // no Photos folder yet

  const fs::path photos = app_data_dir() / "Photos";
  put_text(photos / "a.jpg", "a");
  put_text(photos / "b.jpg", "b");
  fs::create_directories(photos / "album");
  put_text(app_data_dir() / "Photos2" / "c.jpg", "c");
  put_text(dir / "outside.jpg", "o");
  fs::create_symlink(dir / "outside.jpg", photos / "link.jpg");

  EXPECT_EQ(*cmd::forget_copies({}), Json(0));
  auto removed = cmd::forget_copies({
      (photos / "a.jpg").native(),
      (photos / "a.jpg").native(),                        // listed twice, counted once
      (photos / "album" / ".." / "b.jpg").native(),       // made canonical first
      (photos / "album").native(),                        // folders stay
      (app_data_dir() / "Photos2" / "c.jpg").native(),    // a sibling sharing the prefix
      (photos / "link.jpg").native(),                     // resolves outside
      (photos / "missing.jpg").native(),
      "",
  });
  // Counts a.jpg and b.jpg. The second a.jpg no longer resolves, since the first one was already
  // removed.
  EXPECT_EQ(*removed, Json(2));
  EXPECT_FALSE(fs::exists(photos / "a.jpg"));
  EXPECT_FALSE(fs::exists(photos / "b.jpg"));
  EXPECT_TRUE(fs::is_directory(photos / "album"));
  EXPECT_TRUE(fs::exists(app_data_dir() / "Photos2" / "c.jpg"));
  // The link was resolved before the check, so a removal would have hit this file.
  EXPECT_TRUE(fs::exists(dir / "outside.jpg"));
}

}  // namespace
}  // namespace qm
