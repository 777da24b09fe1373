#pragma once
// The managed store of pending uploads: byte payloads sent piece by piece
// through upload_chunk and taken whole by one byte command.
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace qm {

struct Uploads {
  std::mutex lock;
  std::map<std::string, Bytes> pending;
  // Set when an operation failed half-way while holding the lock; the map
  // can no longer be trusted for the rest of the process.
  bool poisoned = false;
};

inline constexpr std::size_t kMaxPendingUploads = 9;
inline constexpr const char* kPoisonedUploads = "poisoned lock: another task failed inside";

// Appends one decoded piece to the upload `id`; a tenth id clears the store first.
Status uploads_append(Uploads& uploads, const std::string& id, Bytes piece);
// Moves the whole upload `id` out of the store.
Result<Bytes> uploads_take(Uploads& uploads, const std::string& id);
// 1 to 64 ASCII letters, digits or "-".
bool valid_upload_id(std::string_view id);

}  // namespace qm
