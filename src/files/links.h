#pragma once
// Links the front end may hand to the desktop's URL handler.
#include <string>
#include <string_view>

#include "base/result.h"

namespace qm {

inline constexpr std::size_t kLongestLink = 1999;
inline constexpr const char* kUrlHandler = "xdg-open";

// Only https and mailto links of at most kLongestLink bytes, without control
// characters, spaces or double quotes, so that nothing the handler might read
// as a local file, an option or a second argument gets through.
bool link_allowed(std::string_view url);

// Starts the handler program (looked up on PATH) with the link as its only
// argument, in a session of its own, without waiting for it.
Status start_url_handler(const char* program, const std::string& url);

}  // namespace qm
