/*
 * A body is created by start() with its declared length, filled by append() in arrival order and
 * emptied by take().
 */
#include "shell/request_body.h"

namespace qm::shell {

std::optional<RequestBody> RequestBody::start(std::uint64_t declared, std::uint64_t limit) {
  if (declared > limit) return std::nullopt;
  RequestBody body(declared);
  if (declared > 0) {
    body.data_.reserve(static_cast<std::size_t>(declared));
    body.allocations_ = 1;
  }
  return body;
}

bool RequestBody::append(ByteSpan chunk) {
  if (data_.size() + static_cast<std::uint64_t>(chunk.size()) > expected_) {
    // A fresh Bytes gives the memory back at once, where clear() would keep the reserved capacity.
    data_ = Bytes();
    return false;
  }
  // Within the reserved capacity: no reallocation, one copy of each byte.
  data_.insert(data_.end(), chunk.begin(), chunk.end());
  copied_ += chunk.size();
  return true;
}

Bytes RequestBody::take() {
  Bytes out = std::move(data_);
  // A moved-from buffer has no promised contents, so the reset makes size() 0.
  data_ = Bytes();
  return out;
}

}  // namespace qm::shell
