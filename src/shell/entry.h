#pragma once
// The one function the executable looks up in the shell module, which it
// loads at run time and only for the window and the serve mode.
#include "app/config.h"

namespace qm::shell {

enum class ShellMode : int { window = 0, serve = 1 };

using ShellMain = int (*)(const AppContext& context, ShellMode mode);
inline constexpr char SHELL_MAIN_SYMBOL[] = "qm_shell_main";

}  // namespace qm::shell

// Runs the window or the serve mode until it ends; the process status.
extern "C" int qm_shell_main(const qm::AppContext& context, qm::shell::ShellMode mode);
