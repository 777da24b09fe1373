#pragma once
#include <string>
#include <vector>

namespace qm {
// The command-line RAW tools ("--raw-dump", "--raw-thumb"): args are the whole
// command line after the program name. Returns the process exit status.
// Never touches GTK or a display.
int run_raw_tool(const std::vector<std::string>& args);
}  // namespace qm
