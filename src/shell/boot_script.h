#pragma once
// The script that the page runs before its own: it defines the shell's IPC
// entry point and replaces window.alert and window.confirm with the dialog
// plugin's message box.
#include <string>

namespace qm::shell {

// For the window: the endpoint and token are written into the script, which
// the web view injects at document start (never part of a URL it loads). It
// also tells the page whether the window reloaded it because its process died.
std::string window_boot_script(int port, const std::string& token, bool reloaded_after_fault);
// For serve mode: the page's own origin is the endpoint and the token comes
// from the address fragment "#qmt=", which the script then removes.
std::string serve_boot_script();

}  // namespace qm::shell
