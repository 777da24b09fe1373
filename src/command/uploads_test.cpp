/*
 * Follows uploads from chunk to take, using the chunk command to fill the store and take_upload to
 * empty it. Each test owns its store, and some look into the map directly to see what a call left
 * behind.
 */
#include "command/uploads.h"

#include <gtest/gtest.h>

#include "command/base64.h"
#include "command/commands.h"
#include "command/headers.h"

namespace qm {
namespace {

// An empty id leaves the header out altogether. Sending it empty would count as a present id and
// be looked up in the store.
Request byte_request(Bytes body, std::string upload_id = "") {
  Request r;
  r.payload = std::move(body);
  if (!upload_id.empty()) r.headers.emplace_back("x-upload", upload_id);
  return r;
}

TEST(UploadChunk, ChunksAppendAndOneCommandTakesTheWhole) {
  Uploads uploads;
  ASSERT_TRUE(cmd::upload_chunk("u-1", base64_encode(Bytes{1, 2, 3}), uploads).ok());
  auto answer = cmd::upload_chunk("u-1", base64_encode(Bytes{4}), uploads);
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer->is_null());

  // The upload wins over a body sent along with it.
  Request r = byte_request(Bytes{9, 9}, "u-1");
  EXPECT_EQ(*take_upload(r, uploads), (Bytes{1, 2, 3, 4}));
  // The first take removed the entry. The body sent here is not used in its place, because the
  // header still names an upload.
  Request again = byte_request(Bytes{9}, "u-1");
  EXPECT_EQ(take_upload(again, uploads).error(), "the uploaded data is missing");
}

TEST(UploadChunk, EmptyDataMakesAnEmptyUpload) {
  Uploads uploads;
  ASSERT_TRUE(cmd::upload_chunk("e", "", uploads).ok());
  Request r = byte_request(Bytes{7}, "e");
  // Success with no bytes shows that the empty entry was found; the body's 7 would appear if the
  // header had been ignored.
  auto taken = take_upload(r, uploads);
  ASSERT_TRUE(taken.ok());
  EXPECT_TRUE(taken->empty());
}

TEST(UploadChunk, ValidatesTheIdAndDataBeforeTouchingTheStore) {
  Uploads uploads;
  ASSERT_TRUE(cmd::upload_chunk("keep", "AQ==", uploads).ok());
  // 64 characters is the longest id accepted; the next case is one over.
  EXPECT_TRUE(cmd::upload_chunk(std::string(64, 'a'), "", uploads).ok());
  EXPECT_EQ(cmd::upload_chunk(std::string(65, 'a'), "", uploads).error(), "bad upload id");
  EXPECT_EQ(cmd::upload_chunk("a_b", "", uploads).error(), "bad upload id");
  EXPECT_EQ(cmd::upload_chunk("", "", uploads).error(), "bad upload id");
  EXPECT_EQ(cmd::upload_chunk("caf\xC3\xA9", "", uploads).error(), "bad upload id");
  // The id is valid and already pending, so only the data can fail here.
  EXPECT_EQ(cmd::upload_chunk("keep", "AQ", uploads).error(), "Invalid padding");
  // The single byte 1 from the first chunk is still there, so the refused chunk neither added to
  // the upload nor dropped it.
  Request r = byte_request({}, "keep");
  EXPECT_EQ(*take_upload(r, uploads), (Bytes{1}));
}

TEST(UploadChunk, ATenthIdClearsTheNinePending) {
  Uploads uploads;
  // "AQ==" decodes to the byte 1, and likewise "Ag==" to 2 and "Aw==" to 3.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(cmd::upload_chunk("id" + std::to_string(i), "AQ==", uploads).ok());
  // A chunk for one of the nine drops nothing.
  ASSERT_TRUE(cmd::upload_chunk("id3", "Ag==", uploads).ok());
  EXPECT_EQ(uploads.pending.size(), 9u);
  EXPECT_EQ(uploads.pending["id3"], (Bytes{1, 2}));

  // Nine are pending and this id is new, so the map is emptied before the piece is stored.
  ASSERT_TRUE(cmd::upload_chunk("tenth", "Aw==", uploads).ok());
  ASSERT_EQ(uploads.pending.size(), 1u);
  EXPECT_EQ(uploads.pending["tenth"], (Bytes{3}));
}

TEST(TakeUpload, FallsBackToTheBody) {
  Uploads uploads;
  Request raw = byte_request(Bytes{5, 6});
  EXPECT_EQ(*take_upload(raw, uploads), (Bytes{5, 6}));

  Request json;
  // A JSON payload holds no bytes to fall back on, so without an upload header the call fails.
  json.payload = Json::object();
  EXPECT_EQ(take_upload(json, uploads).error(), "expected raw bytes");

  // An x-upload value that is not visible ASCII counts as absent.
  Request odd = byte_request(Bytes{8}, "\xC3\xA9");
  EXPECT_EQ(*take_upload(odd, uploads), (Bytes{8}));
}

TEST(Uploads, APoisonedStoreRefusesTheUploadRouteOnly) {
  Uploads uploads;
  ASSERT_TRUE(cmd::upload_chunk("a", "AQ==", uploads).ok());
  // Sets the flag by hand, standing in for an exception thrown inside a map operation.
  uploads.poisoned = true;
  EXPECT_EQ(cmd::upload_chunk("a", "AQ==", uploads).error(), kPoisonedUploads);
  Request via_upload = byte_request(Bytes{1}, "a");
  EXPECT_EQ(take_upload(via_upload, uploads).error(), kPoisonedUploads);
  // Without the header the store is not consulted, so its poisoned state does not matter.
  Request body_only = byte_request(Bytes{1});
  EXPECT_EQ(*take_upload(body_only, uploads), (Bytes{1}));
}

}  // namespace
}  // namespace qm
