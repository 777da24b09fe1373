/*
 * Checks the asset lookup against a small table that is packed in memory with the brotli encoder.
 * The fixture keeps the keys and packed blobs in vectors and builds table entries that point into
 * them; serve then flattens a lookup into "key text", so a single comparison covers both which
 * file was chosen and what it unpacked to. Separate tests cover media types and an empty table.
 */
#include "app/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

Bytes pack(const std::string& text) {
  // Holds the buffer's capacity going in and the packed length coming out, to which the buffer is
  // then cut.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  Bytes out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

class AssetLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "<!doctype html>page");
    add("/assets/core-BQv3Xpis.js", "export const core = 1;");
    add("/assets/index-DE4U5Avu.js", "main script");
    add("/about.html", "about page");
    add("/docs/index.html", "docs page");
    add("/favicon.svg", "<svg/>");
    Bytes broken = pack("damaged file");
    // Half a stream never reaches its end mark, so brotli_decompress returns nothing for it.
    broken.resize(broken.size() / 2);
    add_raw("/assets/broken.js", std::move(broken));
    // Runs after the last add: a growing keys_ moves its strings, and views taken earlier into
    // short ones would dangle.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      entries_.push_back({keys_[i], blobs_[i].data(), blobs_[i].size()});
    }
  }
  void add(std::string key, const std::string& text) { add_raw(std::move(key), pack(text)); }
  void add_raw(std::string key, Bytes blob) {
    keys_.push_back(std::move(key));
    blobs_.push_back(std::move(blob));
  }
  std::string serve(std::string_view path) {
    auto found = find_asset(AssetTable(entries_), path);
    return found ? found->key + " " + std::string(found->bytes.begin(), found->bytes.end()) : "<none>";
  }

  std::vector<std::string> keys_;
  std::vector<Bytes> blobs_;
  std::vector<AssetEntry> entries_;
};

// "%44" is D and "%2e" is a dot, so the escaped path reaches the plain key. "/favicon.ico" has no
// entry and ends at the page, although "/favicon.svg" exists.
TEST_F(AssetLookup, MapsRequestPathsWithFallbacks) {
  struct Case {
    std::string path, served;
  } cases[] = {
      {"/", "/index.html <!doctype html>page"},
      {"", "/index.html <!doctype html>page"},
      {"/assets/core-BQv3Xpis.js/", "/assets/core-BQv3Xpis.js export const core = 1;"},
      {"/assets/index-%44E4U5Avu%2ejs", "/assets/index-DE4U5Avu.js main script"},
      {"/about", "/about.html about page"},
      {"/docs", "/docs/index.html docs page"},
      {"/docs/", "/docs/index.html docs page"},
      {"/favicon.ico", "/index.html <!doctype html>page"},
      {"/nothing/here.js", "/index.html <!doctype html>page"},
      {"/assets/broken.js", "/index.html <!doctype html>page"},  // damaged stream counts as missing
  };
  for (const auto& c : cases) EXPECT_EQ(serve(c.path), c.served) << c.path;
}

TEST(AssetMediaTypes, FollowTheExtension) {
  EXPECT_EQ(media_type_for("/index.html"), "text/html");
  EXPECT_EQ(media_type_for("/assets/a.js"), "text/javascript");
  EXPECT_EQ(media_type_for("/assets/a.css"), "text/css");
  EXPECT_EQ(media_type_for("/favicon.svg"), "image/svg+xml");
  EXPECT_EQ(media_type_for("/assets/ort.wasm"), "application/wasm");
  EXPECT_EQ(media_type_for("/assets/font.woff"), "font/woff");
  // Without a dot the extension is empty, which matches no pair in the list.
  EXPECT_EQ(media_type_for("/LICENSE"), "application/octet-stream");
}

TEST(AssetLookup2, EmptyTableServesNothing) {
  // Even the last candidate, "/index.html", needs an entry in the table.
  EXPECT_FALSE(find_asset(AssetTable(), "/").has_value());
}

}  // namespace
}  // namespace qm
