#include "shell/entry.h"

#include <type_traits>

#include "shell/shell.h"

// Checked at compile time against the pointer type the executable casts to.
static_assert(std::is_same_v<decltype(&qm_shell_main), qm::shell::ShellMain>);

extern "C" int qm_shell_main(const qm::AppContext& context, qm::shell::ShellMode mode) {
  return mode == qm::shell::ShellMode::serve ? qm::shell::run_serve(context) : qm::shell::run_window(context);
}
