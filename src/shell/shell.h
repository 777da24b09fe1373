#pragma once
// The Linux application shell: the GTK window with its web view, or the
// window-less serve mode that end-to-end tests drive in a browser.
#include "app/config.h"

namespace qm::shell {

// Runs until the window closes; the process status.
int run_window(const AppContext& context);
// Prints "http://127.0.0.1:PORT/#qmt=TOKEN" and serves until killed.
int run_serve(const AppContext& context);

}  // namespace qm::shell
