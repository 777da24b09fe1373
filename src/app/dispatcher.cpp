#include "app/dispatcher.h"

#include <array>
#include <exception>
#include <memory>
#include <string_view>

#include "app/arguments.h"
#include "app/byte_commands.h"
#include "base/utf8_text.h"
#include "command/commands.h"
#include "command/headers.h"

namespace qm {
namespace {

enum class Runs { sync, async };

struct CommandEntry {
  std::string_view name;
  Runs runs;
  CommandResult (*body)(Request& request, Uploads& uploads);
};

template <class T>
CommandResult answer(Result<T> r) {
  if (!r) return std::move(r).take_error();
  return Answer(std::move(*r));
}

// Each entry decodes its arguments in the table's order: the first failure
// is the answer and the body does not run.
#define QM_ARG(var, expr)                               \
  auto var = (expr);                                    \
  if (!var) return std::move(var).take_error();

constexpr std::array<CommandEntry, 16> kCommands{{
    {"scan", Runs::async,
     [](Request& r, Uploads&) -> CommandResult {
       QM_ARG(paths, arg_path_list(r, "paths"));
       QM_ARG(recursive, arg_bool(r, "recursive"));
       return answer(cmd::scan(*paths, *recursive));
     }},
    {"thumbnail", Runs::async,
     [](Request& r, Uploads&) -> CommandResult {
       QM_ARG(path, arg_path(r, "path"));
       QM_ARG(size, arg_u32(r, "size"));
       return answer(cmd::thumbnail(*path, *size));
     }},
    {"load_raw", Runs::async,
     [](Request& r, Uploads&) -> CommandResult {
       QM_ARG(path, arg_path(r, "path"));
       QM_ARG(max_edge, arg_u32(r, "maxEdge"));
       return answer(cmd::load_raw(*path, *max_edge));
     }},
    {"load_pixels", Runs::async,
     [](Request& r, Uploads&) -> CommandResult {
       QM_ARG(path, arg_path(r, "path"));
       return answer(cmd::load_pixels(*path));
     }},
    {"read_file", Runs::async,
     [](Request& r, Uploads&) -> CommandResult {
       QM_ARG(path, arg_path(r, "path"));
       return answer(cmd::read_file(*path));
     }},
    {"model_file", Runs::async,
     [](Request& r, Uploads&) -> CommandResult {
       QM_ARG(name, arg_text(r, "name"));
       return answer(cmd::model_file(*name));
     }},
    {"write_file", Runs::sync,
     [](Request& r, Uploads& u) -> CommandResult { return answer(cmd::write_file(r, u)); }},
    {"write_tiff", Runs::sync,
     [](Request& r, Uploads& u) -> CommandResult { return answer(cmd::write_tiff(r, u)); }},
    {"write_export", Runs::sync,
     [](Request& r, Uploads& u) -> CommandResult { return answer(cmd::write_export(r, u)); }},
    {"load_catalog", Runs::sync,
     [](Request& r, Uploads&) -> CommandResult {
       // Asked for bytes, the page gets the file as it stands rather than one
       // long JSON string that both sides must escape and unescape; the bytes
       // read are the bytes answered, never copied on the way.
       const Json* args = std::get_if<Json>(&r.payload);
       const bool as_bytes = args && args->is_object() && args->contains("bytes") && args->at("bytes") == Json(true);
       if (!as_bytes) return answer(cmd::load_catalog());
       auto bytes = cmd::load_catalog_bytes();
       if (!bytes) return std::move(bytes).take_error();
       if (!*bytes) return Answer(Json(nullptr));
       return Answer(std::move(**bytes));
     }},
    {"save_catalog", Runs::sync,
     [](Request& r, Uploads& u) -> CommandResult {
       if (std::holds_alternative<Json>(r.payload) && !find_header(r, "x-upload")) {
         QM_ARG(json, arg_text(r, "json"));
         return answer(cmd::save_catalog(*json));
       }
       // The page sends a large catalog as the raw body, which spares it
       // writing the whole text a second time as a JSON string.
       QM_ARG(bytes, take_upload(r, u));
       // Looked at where it lies: a catalog of many megabytes is not copied on its way to the disk.
       const std::string_view text = text_view(*bytes);
       if (!is_valid_utf8(text)) return fail("the catalog text is not valid UTF-8");
       return answer(cmd::save_catalog(text));
     }},
    {"upload_chunk", Runs::sync,
     [](Request& r, Uploads& u) -> CommandResult {
       QM_ARG(id, arg_text(r, "id"));
       QM_ARG(data, arg_text(r, "data"));
       return answer(cmd::upload_chunk(*id, *data, u));
     }},
    {"matte_get", Runs::sync,
     [](Request& r, Uploads&) -> CommandResult {
       QM_ARG(key, arg_text(r, "key"));
       return answer(cmd::matte_get(*key));
     }},
    {"matte_put", Runs::sync,
     [](Request& r, Uploads& u) -> CommandResult { return answer(cmd::matte_put(r, u)); }},
    {"open_url", Runs::sync,
     [](Request& r, Uploads&) -> CommandResult {
       QM_ARG(url, arg_text(r, "url"));
       return answer(cmd::open_url(*url));
     }},
    {"forget_copies", Runs::sync,
     [](Request& r, Uploads&) -> CommandResult {
       QM_ARG(paths, arg_path_list(r, "paths"));
       return answer(cmd::forget_copies(*paths));
     }},
}};

#undef QM_ARG

const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : kCommands) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

bool is_program_command(std::string_view name) { return find_command(name) != nullptr; }

bool invoke_handler(Request request, Reply reply, Uploads& uploads, AsyncRuntime& runtime) {
  const CommandEntry* entry = find_command(request.command);
  if (!entry) return false;

  if (entry->runs == Runs::sync) {
    CommandResult result = fail("");
    try {
      result = entry->body(request, uploads);
    } catch (const std::exception& e) {
      result = fail("The command " + request.command + " failed: " + e.what());
    } catch (...) {
      result = fail("The command " + request.command + " failed.");
    }
    reply(std::move(result));
    return true;
  }

  // The request moves into the task; nothing is copied and nothing waits.
  auto owned = std::make_shared<Request>(std::move(request));
  runtime.spawn([entry, owned, reply = std::move(reply), &uploads](std::uint64_t task) {
    CommandResult result = fail("");
    try {
      result = entry->body(*owned, uploads);
    } catch (const std::exception& e) {
      result = fail("task " + std::to_string(task) + " failed with message \"" + e.what() + "\"");
    } catch (...) {
      result = fail("task " + std::to_string(task) + " failed");
    }
    reply(std::move(result));
  });
  return true;
}

}  // namespace qm
