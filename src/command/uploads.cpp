/*
 * Gathers decoded pieces under an id until one take removes the whole. Both store operations run
 * through a single guard that holds the lock and refuses a poisoned map. The chunk command checks
 * the id and decodes the data before that, so bad input changes nothing and decoding does not hold
 * the lock.
 */
#include "command/uploads.h"

#include <algorithm>

#include "command/base64.h"
#include "command/commands.h"

namespace qm {
namespace {

// Runs one map operation under the lock; an exception escaping it leaves the
// map half-updated, so the store is marked poisoned before it propagates.
template <class F>
auto guarded(Uploads& uploads, F&& op) -> decltype(op()) {
  std::lock_guard<std::mutex> hold(uploads.lock);
  if (uploads.poisoned) return fail(kPoisonedUploads);
  try {
    return op();
  } catch (...) {
    uploads.poisoned = true;
    throw;
  }
}

}  // namespace

bool valid_upload_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

Status uploads_append(Uploads& uploads, const std::string& id, Bytes piece) {
  return guarded(uploads, [&]() -> Status {
    auto& pending = uploads.pending;
    // Without the contains test, a further chunk for a pending upload would wipe its own earlier
    // pieces whenever the store is full.
    if (pending.size() >= kMaxPendingUploads && !pending.contains(id)) pending.clear();
    // The entry is created even for an empty piece, so an empty upload can be taken and differs
    // from a missing one.
    Bytes& buffer = pending[id];
    if (buffer.empty()) {
      buffer = std::move(piece);
    } else {
      buffer.insert(buffer.end(), piece.begin(), piece.end());
    }
    return ok_status();
  });
}

Result<Bytes> uploads_take(Uploads& uploads, const std::string& id) {
  return guarded(uploads, [&]() -> Result<Bytes> {
    // Extracting unlinks the entry, so a second take of the same id fails.
    auto node = uploads.pending.extract(id);
    if (node.empty()) return fail("the uploaded data is missing");
    return std::move(node.mapped());
  });
}

namespace cmd {

Result<Json> upload_chunk(const std::string& id, const std::string& data, Uploads& uploads) {
  if (!valid_upload_id(id)) return fail("bad upload id");
  auto piece = base64_decode(data);
  if (!piece) return std::move(piece).take_error();
  auto stored = uploads_append(uploads, id, std::move(*piece));
  if (!stored) return std::move(stored).take_error();
  return Json(nullptr);
}

}  // namespace cmd
}  // namespace qm
