#pragma once
// The dialog plugin: native file choosers and message boxes, answered when
// they close.
#include <gtk/gtk.h>

#include <string>

#include "app/dispatcher.h"

namespace qm::shell {

void show_dialog(GtkWindow* parent, const std::string& command, const Json& args, Reply reply);

// A case-insensitive glob for one extension ("JPG" -> "*.[jJ][pP][gG]").
std::string extension_glob(const std::string& extension);

}  // namespace qm::shell
