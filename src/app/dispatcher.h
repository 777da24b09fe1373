#pragma once
// The program's command table: matches a request's name, decodes its
// arguments, runs the short commands at once and the long ones on the async
// runtime, and sends exactly one answer per request.
#include <functional>

#include "app/async_runtime.h"
#include "command/request.h"
#include "command/uploads.h"

namespace qm {

// Receives the one answer of a request. Async commands call it from a pool
// thread; the shell hands it back to its main thread.
using Reply = std::function<void(CommandResult)>;

// Returns false, without answering, when the name is not in the table; the
// caller then answers "Command {name} not found".
bool invoke_handler(Request request, Reply reply, Uploads& uploads,
                    AsyncRuntime& runtime = AsyncRuntime::shared());

// Whether the name is one of the program's commands.
bool is_program_command(std::string_view name);

}  // namespace qm
