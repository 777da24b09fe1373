#pragma once
// The bodies of the program's commands that take named arguments, after the
// dispatcher has decoded them into plain values. Each is defined by the
// module that does the work (named beside it); the dispatcher (app/dispatcher)
// owns argument decoding, threading and answers, and the byte commands'
// header reading lives beside it (app/byte_commands).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "command/json.h"
#include "command/uploads.h"

namespace qm::cmd {

// Async commands (run on the blocking pool).
Result<Json> scan(const std::vector<std::string>& paths, bool recursive);      // image/scan
Result<Bytes> thumbnail(const std::string& path, std::uint32_t size);         // image/thumbnail
Result<UnfilledBytes> load_raw(const std::string& path, std::uint32_t max_edge);  // raw/load
Result<Bytes> load_pixels(const std::string& path);                           // image/open_image
Result<Bytes> read_file(const std::string& path);                             // files/file_reads
Result<Bytes> model_file(const std::string& name);                            // files/file_reads

// Sync commands (run on the main thread, one at a time).
Result<Json> load_catalog();                                                  // files/catalog_store
Result<std::optional<UnfilledBytes>> load_catalog_bytes();                    // files/catalog_store
Result<Json> save_catalog(std::string_view json);                             // files/catalog_store
Result<Json> upload_chunk(const std::string& id, const std::string& data, Uploads& uploads);  // command/uploads
Result<Bytes> matte_get(const std::string& key);                              // files/matte_files
Result<Json> open_url(const std::string& url);                                // files/links
Result<Json> forget_copies(const std::vector<std::string>& paths);            // files/forget_copies

}  // namespace qm::cmd
