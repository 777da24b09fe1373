// One request per input, laid out as text so that seeds stay readable:
//   line 1: the command name
//   line 2: "json" (the body is the JSON argument text) or "bytes"
//   then "name: value" header lines up to an empty line, then the body.
// The request goes through the same JSON reading and command table as the
// page's requests; each command's own header reading runs as the command
// would run it. Checked: nothing crashes, every known command answers
// exactly once, and a failure is never an empty message.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "command/commands.h"
#include "command/json_arguments.h"
#include "files/matte_files.h"
#include "files/user_files.h"
#include "files/written_files.h"
#include "meta/export.h"

namespace qm::cmd {

// Stand-ins for the commands' work: their arguments are decoded by the
// dispatcher (named arguments) or by the byte commands' own header reading,
// and nothing reaches the file system.
Result<Json> scan(const std::vector<std::string>&, bool) { return Json::object(); }
Result<Bytes> thumbnail(const std::string&, std::uint32_t) { return Bytes{}; }
Result<UnfilledBytes> load_raw(const std::string&, std::uint32_t) { return UnfilledBytes{}; }
Result<Bytes> load_pixels(const std::string&) { return Bytes{}; }
Result<Bytes> read_file(const std::string&) { return Bytes{}; }
Result<Bytes> model_file(const std::string&) { return Bytes{}; }
Result<Json> load_catalog() { return Json(nullptr); }
Result<std::optional<UnfilledBytes>> load_catalog_bytes() { return std::optional<UnfilledBytes>(); }
Result<Json> save_catalog(std::string_view) { return Json(nullptr); }
Result<Bytes> matte_get(const std::string&) { return Bytes{}; }
Result<Json> open_url(const std::string&) { return Json(nullptr); }
Result<Json> forget_copies(const std::vector<std::string>&) { return Json(0); }

}  // namespace qm::cmd

namespace qm {

Result<std::filesystem::path> save_bytes_file(const std::filesystem::path& wanted, ByteSpan) { return wanted; }
Result<std::filesystem::path> save_rgba_picture(const std::filesystem::path& wanted, std::uint32_t, std::uint32_t,
                                                ByteSpan) {
  return wanted;
}
Result<std::filesystem::path> write_export_file(const ExportJob& job, Bytes) { return std::filesystem::path(job.path); }
Result<std::filesystem::path> matte_path(std::string_view key) { return std::filesystem::path(std::string(key)); }
Status store_matte(const std::filesystem::path&, ByteSpan) { return ok_status(); }
std::string path_text(const std::filesystem::path& path) { return path.native(); }

}  // namespace qm

namespace {

std::string_view next_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qm::Uploads uploads;  // uploads made by one input may be taken by a later one
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  qm::Request request;
  request.command = std::string(next_line(rest));
  const bool bytes = next_line(rest) == "bytes";
  for (std::string_view line; !rest.empty() && !(line = next_line(rest)).empty();) {
    const auto colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  const qm::ByteSpan body(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
  if (bytes) {
    request.payload = qm::Bytes(body.begin(), body.end());
  } else {
    auto args = qm::parse_json_arguments(request.command, body);
    if (!args) {
      if (args.error().empty()) std::abort();
      return 0;
    }
    request.payload = std::move(*args);
  }

  const bool known = qm::is_program_command(request.command);
  // Shared with the reply, which an async command calls from a pool thread.
  struct Answer {
    std::promise<qm::CommandResult> result;
    std::atomic<int> count{0};
  };
  auto answer = std::make_shared<Answer>();
  auto answered = answer->result.get_future();
  const bool handled = qm::invoke_handler(
      std::move(request),
      [answer](qm::CommandResult r) {
        if (answer->count.fetch_add(1) > 0) std::abort();  // exactly one answer per request
        answer->result.set_value(std::move(r));
      },
      uploads);
  if (handled != known) std::abort();
  if (handled) {
    const qm::CommandResult result = answered.get();
    if (!result && result.error().empty()) std::abort();
  }
  // Pending uploads may grow with every input; the store has no size bound
  // of its own, so the harness keeps the process small.
  std::lock_guard lock(uploads.lock);
  std::size_t held = 0;
  for (const auto& [id, bytes] : uploads.pending) held += bytes.size();
  if (held > (std::size_t{16} << 20)) uploads.pending.clear();
  return 0;
}
