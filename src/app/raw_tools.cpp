#include "app/raw_tools.h"

#include <cstdio>

namespace qm {
int run_raw_tool(const std::vector<std::string>&) {
  std::fputs("The RAW tools are not available yet.\n", stderr);
  return 1;
}
}  // namespace qm
