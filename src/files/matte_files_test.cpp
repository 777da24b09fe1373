#include "files/matte_files.h"

#include <gtest/gtest.h>

#include "base/folders.h"
#include "command/commands.h"
#include "files/test_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::TestFolder;
using testing::text_of;

class MatteFiles : public ::testing::Test {
 protected:
  fs::path mattes() const { return app_cache_dir() / "mattes"; }
  Result<Json> put(const std::string& key, Bytes body) {
    Request request{"matte_put", std::move(body), {{"x-key", key}}};
    return cmd::matte_put(request, uploads_);
  }

  TestFolder dir_;
  testing::ScopedXdgFolders xdg_{dir_.path()};
  Uploads uploads_;
};

TEST_F(MatteFiles, MalformedKeysCreateNothing) {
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
  EXPECT_TRUE(nothing->empty());
  EXPECT_TRUE(fs::is_directory(mattes()));

  ASSERT_EQ(*put(key, Bytes{1, 2, 3, 4}), Json(nullptr));
  ASSERT_TRUE(put(key, Bytes{9}).ok());
  EXPECT_EQ(*cmd::matte_get(key), Bytes{9});

  ASSERT_TRUE(put("ABCDEF0123", Bytes{}).ok());
  EXPECT_TRUE(fs::exists(mattes() / "ABCDEF0123.bin"));
  EXPECT_TRUE(cmd::matte_get("ABCDEF0123")->empty());
}

TEST_F(MatteFiles, PutFailures) {
  Request no_key{"matte_put", Bytes{1}, {}};
  EXPECT_EQ(cmd::matte_put(no_key, uploads_).error(), "missing x-key");
  Request json_body{"matte_put", Json::object(), {{"x-key", "abc"}}};
  EXPECT_EQ(cmd::matte_put(json_body, uploads_).error(), "expected raw bytes");
  EXPECT_TRUE(fs::is_directory(mattes()));
  EXPECT_FALSE(fs::exists(mattes() / "abc.bin"));

  fs::create_directory(mattes() / "dead.bin");
  EXPECT_EQ(put("dead", Bytes{1}).error(), "Is a directory (os error 21)");
  EXPECT_TRUE(cmd::matte_get("dead")->empty());
}

}  // namespace
}  // namespace qm
