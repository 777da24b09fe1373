#pragma once
// Gathers one request body as it streams in: one buffer, sized once from the
// declared length, each received byte copied into it exactly once and then
// moved on to the command. A body over the limit is refused from its
// declared length, before any of it is held.
#include <cstdint>
#include <optional>

#include "base/bytes.h"

namespace qm::shell {

class RequestBody {
 public:
  // `declared`: the Content-Length. Nothing when it is over `limit`.
  static std::optional<RequestBody> start(std::uint64_t declared, std::uint64_t limit);

  // False when the body would pass its declared length; the body then
  // holds nothing more.
  bool append(ByteSpan chunk);
  // The gathered bytes; the body is empty afterwards.
  Bytes take();

  std::size_t size() const { return data_.size(); }
  // Bytes written into the buffer so far.
  std::uint64_t bytes_copied() const { return copied_; }
  // Buffers allocated: one for a body that is not empty.
  std::uint32_t allocations() const { return allocations_; }

 private:
  explicit RequestBody(std::uint64_t expected) : expected_(expected) {}

  Bytes data_;
  std::uint64_t expected_;
  std::uint64_t copied_ = 0;
  std::uint32_t allocations_ = 0;
};

}  // namespace qm::shell
