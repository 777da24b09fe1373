/*
 * Drives invoke_handler from the outside and compares the answers it sends. A test builds a
 * Request, usually with json_request, hands it to run, which blocks until the answer has come, and
 * reads a failure through error_of. The Dispatcher tests each own an Uploads store, so pending
 * pieces never carry over from one test to the next. The catalog tests also set up a temporary
 * folder before their first request, and the last test exercises AsyncRuntime without the
 * dispatcher.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/folders.h"
#include "command/base64.h"
#include "testkit/temp_folder.h"

namespace qm {
namespace {

// Runs one request and waits for its answer, whichever thread sends it.
struct Outcome {
  bool known = false;
  std::optional<CommandResult> result;
};

// The reply captures these locals by reference, so run may not return before a known command has
// answered. An unknown name is never answered, and waiting for it would hang; out.known decides
// which case applies.
Outcome run(Request request, Uploads& uploads) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<CommandResult> answer;
  int answers = 0;
  Outcome out;
  out.known = invoke_handler(std::move(request), [&](CommandResult r) {
    std::lock_guard<std::mutex> hold(m);
    answer.emplace(std::move(r));
    ++answers;
    // Notifying under the lock keeps run from waking and destroying cv while this call still uses
    // it.
    cv.notify_all();
  }, uploads);
  if (out.known) {
    std::unique_lock<std::mutex> hold(m);
    // The predicate also covers a command that answered on this thread before invoke_handler
    // returned: the wait then ends at once.
    cv.wait(hold, [&] { return answer.has_value(); });
    EXPECT_EQ(answers, 1);
    out.result = std::move(answer);
  }
  return out;
}

Request json_request(std::string name, Json args) {
  Request r;
  r.command = std::move(name);
  r.payload = std::move(args);
  return r;
}

// A success and a missing answer both give the placeholder, so a comparison with an expected
// message fails readably instead of reading an error that is not there.
std::string error_of(const Outcome& o) {
  return o.result && !o.result->ok() ? o.result->error() : std::string("<no failure>");
}

// The names differ from real ones by case, a space at either end, an extra character or a missing
// tail; the empty name and a plugin command are not in the table either.
TEST(Dispatcher, NamesMatchExactly) {
  Uploads uploads;
  for (const char* name : {"Scan", "scan ", " scan", "load_raw2", "load", "", "plugin:app|version"}) {
    EXPECT_FALSE(run(json_request(name, Json::object()), uploads).known) << name;
  }
  EXPECT_TRUE(is_program_command("forget_copies"));
}

// When several arguments are bad, the first in the table's order is reported: an empty object for
// load_raw names path, not maxEdge. An array counts as having no keys at all. In the last case the
// unknown key extra is ignored, and "AQ" gets as far as the base64 decoder, which wants the padded
// form "AQ==".
TEST(Dispatcher, DecodesArgumentsInTableOrderWithThePagesMessages) {
  Uploads uploads;
  const std::string prefix_max = "invalid args `maxEdge` for command `load_raw`: ";
  struct Case {
    std::string command;
    Json args;
    std::string message;
  } cases[] = {
      {"load_raw", Json::object(),
       "invalid args `path` for command `load_raw`: command load_raw missing required key path"},
      {"load_raw", {{"path", "a.cr2"}}, prefix_max + "command load_raw missing required key maxEdge"},
      {"load_raw", Json::array(), "invalid args `path` for command `load_raw`: command load_raw missing required key path"},
      {"load_raw", {{"path", "a"}, {"maxEdge", -1}}, prefix_max + "invalid value: integer `-1`, expected u32"},
      {"load_raw", {{"path", "a"}, {"maxEdge", 1.5}}, prefix_max + "invalid type: floating point `1.5`, expected u32"},
      {"load_raw", {{"path", "a"}, {"maxEdge", 4294967296ull}},
       prefix_max + "invalid value: integer `4294967296`, expected u32"},
      {"load_raw", {{"path", "a"}, {"maxEdge", nullptr}}, prefix_max + "invalid type: null, expected u32"},
      {"load_raw", {{"path", 3}, {"maxEdge", 0}},
       "invalid args `path` for command `load_raw`: invalid type: integer `3`, expected a string"},
      {"scan", {{"paths", {"a", 1}}, {"recursive", true}},
       "invalid args `paths` for command `scan`: invalid type: integer `1`, expected a string"},
      {"scan", {{"paths", Json::array()}, {"recursive", "yes"}},
       "invalid args `recursive` for command `scan`: invalid type: string \"yes\", expected a boolean"},
      {"upload_chunk", {{"id", "x"}},
       "invalid args `data` for command `upload_chunk`: command upload_chunk missing required key data"},
      {"upload_chunk", {{"id", "x"}, {"data", "AQ"}, {"extra", 1}}, "Invalid padding"},
  };
  for (const auto& c : cases) {
    auto outcome = run(json_request(c.command, c.args), uploads);
    EXPECT_TRUE(outcome.known);
    EXPECT_EQ(error_of(outcome), c.message) << c.command << " " << c.args.dump();
  }
}

// The bytes payload fails while url is being decoded, so the command's body is never reached and
// nothing is opened.
TEST(Dispatcher, BytesPayloadForNamedArguments) {
  Uploads uploads;
  Request r;
  r.command = "open_url";
  r.payload = Bytes{1, 2};
  EXPECT_EQ(error_of(run(std::move(r), uploads)),
            "invalid args `url` for command `open_url`: command open_url expected a value for key url but the IPC "
            "call used a bytes payload");
}

// 4294967295 is the largest u32; one more is refused in the table of messages above. The file "a"
// need not exist, since a failure from the body passes this test as well.
TEST(Dispatcher, BoundaryValuesOfU32AreAcceptedAndReachTheBody) {
  Uploads uploads;
  for (Json edge : {Json(0), Json(4294967295ull)}) {
    auto o = run(json_request("load_raw", {{"path", "a"}, {"maxEdge", edge}}), uploads);
    // Past decoding, the answer is whatever the body says; never an argument error.
    EXPECT_EQ(error_of(o).find("invalid args"), std::string::npos) << error_of(o);
  }
}

TEST(Dispatcher, SyncCommandAnswersJsonNull) {
  Uploads uploads;
  auto o = run(json_request("upload_chunk", {{"id", "abc"}, {"data", base64_encode(Bytes{1, 2})}}), uploads);
  ASSERT_TRUE(o.result && o.result->ok());
  // The first star opens the optional, the second the Result, which leaves the variant of answer
  // kinds.
  ASSERT_TRUE(std::holds_alternative<Json>(**o.result));
  EXPECT_TRUE(std::get<Json>(**o.result).is_null());
  EXPECT_EQ(uploads.pending["abc"], (Bytes{1, 2}));
}

TEST(Dispatcher, SaveCatalogTakesTheTextAsRawBodyUploadOrNamedArgument) {
  testing::TestFolder dir;
  // Declared after dir, so it is destroyed first, while the folder it was given still exists.
  testing::ScopedXdgFolders xdg(dir.path());
  Uploads uploads;
  // Reads the file anew at each call, so every check sees what is on disk at that moment.
  const auto saved = [] { return testing::text_of(app_data_dir() / "catalog.json"); };
  const auto bytes_of = [](std::string_view text) { return Bytes(text.begin(), text.end()); };

  Request raw;
  raw.command = "save_catalog";
  raw.payload = bytes_of(R"({"version":1,"photos":[{"name":"é"}]})");
  auto o = run(std::move(raw), uploads);
  ASSERT_TRUE(o.result && o.result->ok()) << error_of(o);
  EXPECT_EQ(saved(), R"({"version":1,"photos":[{"name":"é"}]})");

  // The mobile build's pieces arrive in the upload store first.
  uploads.pending["up1"] = bytes_of(R"({"version":1,"photos":[],"presets":[]})");
  // The arguments are empty on purpose: the text can only be found through the x-upload header,
  // which names the pending entry.
  Request uploaded = json_request("save_catalog", Json::object());
  uploaded.headers.emplace_back("x-upload", "up1");
  o = run(std::move(uploaded), uploads);
  ASSERT_TRUE(o.result && o.result->ok()) << error_of(o);
  EXPECT_EQ(saved(), R"({"version":1,"photos":[],"presets":[]})");
  // A saved upload is taken out of the store, so its bytes are not held any longer.
  EXPECT_FALSE(uploads.pending.contains("up1"));

  // Here json is a string holding the text, not a nested object, and it is written unchanged.
  o = run(json_request("save_catalog", {{"json", "{\"version\":1}"}}), uploads);
  ASSERT_TRUE(o.result && o.result->ok()) << error_of(o);
  EXPECT_EQ(saved(), "{\"version\":1}");

  // Bytes that are no UTF-8 text never replace the catalog.
  Request broken;
  broken.command = "save_catalog";
  // The byte 0xff occurs in no valid UTF-8 sequence.
  broken.payload = Bytes{'{', 0xff, '}'};
  EXPECT_EQ(error_of(run(std::move(broken), uploads)), "the catalog text is not valid UTF-8");
  EXPECT_EQ(saved(), "{\"version\":1}");
}

TEST(Dispatcher, LoadCatalogAnswersTheFileAsBytesWhenAskedAndAsTextOtherwise) {
  testing::TestFolder dir;
  testing::ScopedXdgFolders xdg(dir.path());
  Uploads uploads;
  const auto load = [&](Json args) {
    auto o = run(json_request("load_catalog", std::move(args)), uploads);
    EXPECT_TRUE(o.result && o.result->ok()) << error_of(o);
    return std::move(**o.result);
  };
  // No catalog yet: null either way.
  EXPECT_EQ(std::get<Json>(load({{"bytes", true}})), Json(nullptr));
  // The escaped quotes and the accented letter show that the text answer is one JSON string with
  // the whole file in it, not the parsed catalog.
  const std::string text = R"({"version":1,"photos":[{"name":"é \"q\""}],"presets":[]})";
  testing::put_text(app_data_dir() / "catalog.json", text);
  EXPECT_TRUE(std::get<UnfilledBytes>(load({{"bytes", true}})) == Bytes(text.begin(), text.end()));
  EXPECT_EQ(std::get<Json>(load(Json::object())), Json(text));
  // A value of bytes other than true selects the text form; it is not an argument error.
  EXPECT_EQ(std::get<Json>(load({{"bytes", "yes"}})), Json(text));
}

TEST(AsyncRuntime, GrowsSoThatALaterTaskIsNotHeldUpByABlockedOne) {
  AsyncRuntime runtime;
  std::mutex m;
  std::condition_variable cv;
  bool release = false, second_done = false;
  // Holds its pool thread until release is set, which happens only after the second task has run.
  // With a single thread the test would wait forever.
  runtime.spawn([&](std::uint64_t) {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return release; });
  });
  runtime.spawn([&](std::uint64_t) {
    std::lock_guard<std::mutex> hold(m);
    second_done = true;
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return second_done; });
    release = true;
  }
  // This wakes the first task. One condition variable serves two different waits, so notify_all is
  // used throughout; notify_one could wake the waiter whose condition is still false.
  cv.notify_all();
  EXPECT_GE(runtime.threads(), 2u);
}

}  // namespace
}  // namespace qm
