#include "shell/request_body.h"

#include <algorithm>
#include <cstring>

namespace qm::shell {

std::optional<RequestBody> RequestBody::start(std::optional<std::uint64_t> declared, std::uint64_t limit) {
  if (declared && *declared > limit) return std::nullopt;
  RequestBody body(declared.value_or(0), limit);
  if (declared && *declared > 0) {
    body.data_.reserve(static_cast<std::size_t>(*declared));
    body.allocations_ = 1;
  }
  return body;
}

bool RequestBody::append(ByteSpan chunk) {
  const std::uint64_t after = data_.size() + static_cast<std::uint64_t>(chunk.size());
  const std::uint64_t bound = expected_ > 0 ? expected_ : limit_;
  if (after > bound) {
    data_ = Bytes();
    return false;
  }
  if (after > data_.capacity()) {
    // Only a body of unknown length grows; doubling keeps the moves linear.
    const std::uint64_t grown = std::min<std::uint64_t>(bound, std::max<std::uint64_t>(after, 2 * data_.capacity()));
    Bytes bigger;
    bigger.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(grown, 64 * 1024)));
    bigger.insert(bigger.end(), data_.begin(), data_.end());
    copied_ += data_.size();
    ++allocations_;
    data_ = std::move(bigger);
  }
  data_.insert(data_.end(), chunk.begin(), chunk.end());
  copied_ += chunk.size();
  return true;
}

Bytes RequestBody::take() {
  Bytes out = std::move(data_);
  data_ = Bytes();
  return out;
}

}  // namespace qm::shell
