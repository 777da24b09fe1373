#pragma once
// Tests only: running the reference tools (exiftool, tiffinfo, pngcheck, ...)
// that check the files the program writes.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qm::testing {

// Runs a shell command and answers its standard output (nothing when it could not start).
inline std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace qm::testing
