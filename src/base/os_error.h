#pragma once
#include <string>

namespace qm {
// The platform's text for a failed file operation: the C library's message
// followed by " (os error N)".
std::string os_error_text(int err);
// The same for the current errno.
std::string last_os_error();
}  // namespace qm
