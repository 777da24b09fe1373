#pragma once
// Gathers one request body as it streams in: one buffer, sized once from the
// declared length, each received byte copied into it exactly once and then
// moved on to the command. A body that passes its limit is refused as soon
// as that is known, before it is held.
#include <cstdint>
#include <optional>

#include "base/bytes.h"

namespace qm::shell {

class RequestBody {
 public:
  // `declared`: the Content-Length, or nothing for a chunked body. Nothing
  // when the declared length is over `limit`.
  static std::optional<RequestBody> start(std::optional<std::uint64_t> declared, std::uint64_t limit);

  // False when the body would pass its declared length or the limit; the
  // body then holds nothing more.
  bool append(ByteSpan chunk);
  // The gathered bytes; the body is empty afterwards.
  Bytes take();

  std::size_t size() const { return data_.size(); }
  // Bytes written into the buffer so far, counting those moved when a body
  // of unknown length outgrew its buffer; at most three times the size.
  std::uint64_t bytes_copied() const { return copied_; }
  // Buffers allocated: one when the length was declared.
  std::uint32_t allocations() const { return allocations_; }

 private:
  RequestBody(std::uint64_t expected, std::uint64_t limit) : expected_(expected), limit_(limit) {}

  Bytes data_;
  std::uint64_t expected_;  // 0 when not declared
  std::uint64_t limit_;
  std::uint64_t copied_ = 0;
  std::uint32_t allocations_ = 0;
};

}  // namespace qm::shell
