/*
 * Checks the body's accounting and its refusals by streaming a computed byte pattern through
 * append() in server-sized pieces. The pattern depends only on a byte's position, so the gathered
 * result can be checked without keeping a second copy of the input.
 */
#include "shell/request_body.h"

#include <gtest/gtest.h>

namespace qm::shell {
namespace {

// Feeds `total` bytes in the 8 KiB pieces the server reads, a short one last.
bool feed(RequestBody& body, std::size_t total) {
  Bytes piece(8192);
  for (std::size_t sent = 0; sent < total;) {
    const std::size_t n = std::min(piece.size(), total - sent);
    // The position counts from the start of the body, not of the piece: byte 8191 is 57337 mod 256
    // = 249, and byte 8192 is 57344 mod 256 = 0.
    for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<std::uint8_t>((sent + i) * 7);
    if (!body.append(ByteSpan(piece.data(), n))) return false;
    sent += n;
  }
  return true;
}

TEST(RequestBody, DeclaredLengthIsGatheredInOneBufferWithEachByteCopiedOnce) {
  // 384 full pieces and a last one of 123 bytes.
  constexpr std::size_t total = 3 * 1024 * 1024 + 123;
  auto body = RequestBody::start(total, 16 << 20);
  ASSERT_TRUE(body);
  ASSERT_TRUE(feed(*body, total));
  EXPECT_EQ(body->allocations(), 1u);
  EXPECT_EQ(body->bytes_copied(), total);
  const std::uint8_t* before = nullptr;
  Bytes bytes = body->take();
  before = bytes.data();
  ASSERT_EQ(bytes.size(), total);
  for (std::size_t i : {std::size_t{0}, std::size_t{8191}, std::size_t{8192}, total - 1}) {
    EXPECT_EQ(bytes[i], static_cast<std::uint8_t>(i * 7)) << i;
  }
  // Handing the buffer on moves it.
  Bytes moved = std::move(bytes);
  EXPECT_EQ(moved.data(), before);
  EXPECT_EQ(body->size(), 0u);
}

TEST(RequestBody, RefusesWhatPassesItsLengthOrLimit) {
  EXPECT_EQ(RequestBody::start(0, 1024)->allocations(), 0u);
  EXPECT_FALSE(RequestBody::start(1025, 1024));
  EXPECT_TRUE(RequestBody::start(1024, 1024));

  auto declared = RequestBody::start(10000, 1 << 20);
  // The first 8192 bytes fit; the second piece of 1809 would make 10001, so it is refused whole
  // and the first is dropped too.
  EXPECT_FALSE(feed(*declared, 10001));  // more than declared
  EXPECT_EQ(declared->size(), 0u);

  auto exact = RequestBody::start(100000, 1 << 20);
  EXPECT_TRUE(feed(*exact, 100000));
  EXPECT_FALSE(exact->append(ByteSpan(std::array<std::uint8_t, 1>{1})));
  EXPECT_EQ(exact->size(), 0u);  // memory given back at once
}

}  // namespace
}  // namespace qm::shell
