/*
 * Pins the built-in configuration to its literal values and tries the version parser on one full
 * version and several malformed ones.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include "base/folders.h"

namespace qm {
namespace {

TEST(Config, MainWindowAndIdentity) {
  const AppContext c = generate_context(AssetTable());
  EXPECT_EQ(c.config.version, "0.12.5");
  EXPECT_EQ(std::string_view(kIdentifier), "com.corvandelith.quillmere");
  ASSERT_EQ(c.config.windows.size(), 1u);
  const WindowSettings& w = c.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Quillmere \xC2\xB7 Corvandelith Technologies Inc.");
  // Counts bytes: the middle dot takes two in UTF-8, so 42 characters make 43.
  EXPECT_EQ(w.title.size(), 43u);
  EXPECT_EQ(w.width, 1480);
  EXPECT_EQ(w.height, 920);
  EXPECT_EQ(w.min_width, 360);
  EXPECT_EQ(w.min_height, 560);
  EXPECT_EQ(parse_semver(c.config.version)->minor, 12u);
}

TEST(Config, SemanticVersions) {
  auto v = parse_semver("1.2.3-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre, "rc.1");
  EXPECT_EQ(v->build, "build.5");
  // "01.2.3" fails on its leading zero and "1..3" on its empty middle part.
  for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "a.b.c", "", "1..3"}) EXPECT_FALSE(parse_semver(bad)) << bad;
}

}  // namespace
}  // namespace qm
