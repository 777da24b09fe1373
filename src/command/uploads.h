#pragma once
// The managed store of pending uploads: byte payloads sent piece by piece
// through upload_chunk and taken whole by one byte command.
#include <map>
#include <mutex>
#include <string>

#include "base/bytes.h"

namespace qm {

struct Uploads {
  std::mutex lock;
  std::map<std::string, Bytes> pending;
  bool poisoned = false;
};

}  // namespace qm
