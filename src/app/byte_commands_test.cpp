/*
 * Calls the byte commands directly with hand-built requests and checks the answer, the files on
 * disk and what remains among the pending uploads. Each test has its own temporary folder and its
 * own Uploads, so no state passes from one to the next. Many failure cases break one thing and
 * keep the rest valid, so that the expected message can have only one cause.
 */
#include "app/byte_commands.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/folders.h"
#include "testkit/temp_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::put_text;
using testing::TestFolder;
using testing::text_of;

// The command name given here selects nothing, since the tests call the command functions
// themselves.
Request byte_request(std::vector<std::pair<std::string, std::string>> headers, Bytes body) {
  return Request{"write", std::move(body), std::move(headers)};
}

TEST(WriteFile, PercentDecodedPathAndUploadPayload) {
  TestFolder dir;
  Uploads uploads;
  uploads.pending["up-1"] = Bytes{'u', 'p'};
  // The request has both a body, "x", and an upload id; the file must hold "up", which shows that
  // the upload wins. "%C3%A9" stands for the two UTF-8 bytes of é.
  auto request = byte_request({{"x-path", dir.path().native() + "/caf%C3%A9.txt"}, {"x-upload", "up-1"}}, Bytes{'x'});
  auto answer = cmd::write_file(request, uploads);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, Json(dir.path().native() + "/caf\xc3\xa9.txt"));
  EXPECT_EQ(text_of(dir / "caf\xc3\xa9.txt"), "up");
}

TEST(WriteFile, Failures) {
  TestFolder dir;
  Uploads uploads;
  auto no_path = byte_request({}, Bytes{});
  EXPECT_EQ(cmd::write_file(no_path, uploads).error(), "missing x-path");
  // The path is good, so the failure comes from the payload step: a JSON payload is not accepted
  // as bytes.
  Request json_body{"write_file", Json::object(), {{"x-path", (dir / "a").native()}}};
  EXPECT_EQ(cmd::write_file(json_body, uploads).error(), "expected raw bytes");
  // A regular file where a folder is needed makes the system refuse the write. Only "(os error "
  // is looked for, so the test does not depend on the error number.
  put_text(dir / "blocker", "x");
  auto blocked = byte_request({{"x-path", (dir / "blocker" / "a.jpg").native()}}, Bytes{1});
  EXPECT_NE(cmd::write_file(blocked, uploads).error().find("(os error "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(WriteTiff, RefusalsInHeaderOrderAndNothingWritten) {
  TestFolder dir;
  Uploads uploads;
  // "sub" does not exist at the start, and the last check of this test shows that no refused call
  // created it.
  const std::string path = (dir / "sub" / "x.tif").native();
  // A 2 × 2 picture with 4 bytes a pixel needs 16 bytes; 15 and 17 test both sides of that. The
  // first cases each lack or spoil one header.
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t bytes;
    std::string message;
  } cases[] = {
      {{{"x-width", "2"}, {"x-height", "2"}}, 16, "missing x-path"},
      {{{"x-path", path}, {"x-height", "2"}}, 16, "missing x-width"},
      {{{"x-path", path}, {"x-width", "two"}}, 16, "bad width"},
      {{{"x-path", path}, {"x-width", "2"}, {"x-height", "-2"}}, 16, "bad height"},
      {{{"x-path", path}, {"x-width", "2"}, {"x-height", "2"}}, 15, "pixel size mismatch"},
      {{{"x-path", path}, {"x-width", "2"}, {"x-height", "2"}}, 17, "pixel size mismatch"},
      // 4 × 2^31 × 2^31 wraps to 0 in 64 bits; an empty payload must not pass.
      {{{"x-path", path}, {"x-width", "2147483648"}, {"x-height", "2147483648"}}, 0, "pixel size mismatch"},
      {{{"x-path", path}, {"x-width", "4294967295"}, {"x-height", "4294967295"}}, 12, "pixel size mismatch"},
  };
  for (auto& c : cases) {
    auto request = byte_request(c.headers, Bytes(c.bytes));
    auto answer = cmd::write_tiff(request, uploads);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.message);
  }
  // 4 × 5 × 0 is 0, so the empty payload has the right size and the refusal for having no pixels
  // is reached.
  auto empty = byte_request({{"x-path", path}, {"x-width", "5"}, {"x-height", "0"}}, Bytes{});
  EXPECT_EQ(cmd::write_tiff(empty, uploads).error(), "The picture cannot be saved: it has no pixels.");
  // Four bytes are right for one pixel, which leaves the file extension as the reason for the
  // refusal.
  auto jpeg = byte_request({{"x-path", (dir / "sub" / "x.jpg").native()}, {"x-width", "1"}, {"x-height", "1"}},
                           Bytes(4));
  auto answer = cmd::write_tiff(jpeg, uploads);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find(".jpg"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "sub"));
}

TEST(MattePut, AnswersNullAndReadsItsKeyFirst) {
  TestFolder dir;
  // Set up before app_cache_dir is asked, since the expected folder is worked out from that call.
  testing::ScopedXdgFolders xdg(dir.path());
  Uploads uploads;
  const fs::path mattes = app_cache_dir() / "mattes";
  Request stored{"matte_put", Bytes{1, 2, 3, 4}, {{"x-key", "abc123"}}};
  ASSERT_EQ(*cmd::matte_put(stored, uploads), Json(nullptr));
  EXPECT_EQ(text_of(mattes / "abc123.bin"), std::string("\x01\x02\x03\x04"));

  Request no_key{"matte_put", Bytes{1}, {}};
  EXPECT_EQ(cmd::matte_put(no_key, uploads).error(), "missing x-key");
  Request json_body{"matte_put", Json::object(), {{"x-key", "abc"}}};
  EXPECT_EQ(cmd::matte_put(json_body, uploads).error(), "expected raw bytes");
  // The folder is there from the first store; the refused request must add no file to it.
  EXPECT_TRUE(fs::is_directory(mattes));
  EXPECT_FALSE(fs::exists(mattes / "abc.bin"));

  // A bad key is refused before the payload is taken: the upload stays pending.
  uploads.pending["u1"] = Bytes{7};
  // The key would climb out of the mattes folder. The "bad key" answer comes from matte_path,
  // ahead of take_upload.
  Request bad_key{"matte_put", Bytes{}, {{"x-key", "../x"}, {"x-upload", "u1"}}};
  EXPECT_EQ(cmd::matte_put(bad_key, uploads).error(), "bad key");
  EXPECT_EQ(uploads.pending.count("u1"), 1u);
}

Request export_request(std::vector<std::pair<std::string, std::string>> headers, Bytes body) {
  Request r;
  r.command = "write_export";
  r.payload = std::move(body);
  r.headers = std::move(headers);
  return r;
}

TEST(WriteExportCommand, HeadersInOrder) {
  TestFolder folder;
  Uploads uploads;
  // The folder "c d" does not exist yet, and the name has a space and a non-ASCII letter, so the
  // export must decode the path and create the folder.
  const std::string path = (folder / "c d/é.png").string();
  std::string encoded;
  // Reading the bytes as unsigned matters: a negative char would be widened and print as FFFFFFC3
  // instead of C3. Each byte gives three characters, which with the closing NUL fill hex exactly.
  for (unsigned char c : path) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    encoded += hex;
  }
  auto with = [&](std::string width, std::string height) {
    return std::vector<std::pair<std::string, std::string>>{
        {"x-path", encoded}, {"x-format", "png"}, {"x-kind", "rgba8"}, {"x-meta", "none"},
        {"x-width", width},  {"x-height", height}};
  };
  // A leading plus is accepted, so "+1" is a width of 1, and one rgba8 pixel takes the four bytes
  // given.
  Request ok = export_request(with("+1", "1"), Bytes(4, 7));
  auto answer = cmd::write_export(ok, uploads);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->get<std::string>(), path);
  EXPECT_TRUE(fs::exists(path));

  // With "-1" and "x" both wrong, the width is reported because it is read first. "4294967296" is
  // one above the 32-bit limit, "1 " has a trailing space and "+" has no digits.
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    const char* message;
  } cases[] = {
      {{}, "missing x-path"},
      {{{"x-path", "a"}, {"x-format", "png"}, {"x-kind", "rgba8"}}, "missing x-meta"},
      {with("-1", "x"), "bad width"},
      {with("1 ", "1"), "bad width"},
      {with("4294967296", "1"), "bad width"},
      {with("1", "+"), "bad height"},
      {[&] {
         // Everything else is valid here, and 101 is one above the highest quality accepted.
         auto h = with("1", "1");
         h.emplace_back("x-quality", "101");
         return h;
       }(),
       "bad quality"},
      {{{"x-path", "a"}, {"x-format", "png"}, {"x-kind", "rgba8"}, {"x-meta", "none"}, {"x-width", "1"}},
       "missing x-height"},
  };
  for (const Case& c : cases) {
    // Four bytes suit a 1 × 1 picture, so the payload is not what fails.
    Request r = export_request(c.headers, Bytes(4));
    auto failed = cmd::write_export(r, uploads);
    ASSERT_FALSE(failed) << c.message;
    EXPECT_EQ(failed.error(), c.message);
  }

  // A pending upload stays when the headers fail, and is taken by the export that uses it.
  uploads.pending["u1"] = Bytes(4, 5);
  auto headers = with("1", "x");
  headers.emplace_back("x-upload", "u1");
  Request bad = export_request(headers, Bytes());
  EXPECT_EQ(cmd::write_export(bad, uploads).error(), "bad height");
  EXPECT_EQ(uploads.pending.count("u1"), 1u);
  headers = with("1", "1");
  headers.emplace_back("x-upload", "u1");
  Request good = export_request(headers, Bytes());
  auto second = cmd::write_export(good, uploads);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(uploads.pending.count("u1"), 0u);
  // The first export already holds é.png, so the second is saved beside it, and the answer names
  // the file really written.
  EXPECT_EQ(second->get<std::string>(), (folder / "c d/é-2.png").string());
}

}  // namespace
}  // namespace qm
