#pragma once
// Brings the page back when its web process dies.
//
// The catalog is on disk, so a dead page (a crash in the graphics driver, the
// system ending it for memory) loses nothing the page had saved: the window
// loads the page again and its boot script tells it why, so that it can say
// so. A page that dies again within kFaultWindowUs of such a reload is left
// down, since reloading it would only loop: the window then shows the same
// notice itself, in a bar above the last frame, with a Reload button.
#include <webkit2/webkit2.h>

#include <string>

namespace qm::shell {

// The one line the user reads after a reload the page did not ask for.
inline constexpr const char* kFaultNotice = "The window had to reload after a fault; nothing was lost.";
inline constexpr gint64 kFaultWindowUs = 10 * G_USEC_PER_SEC;

struct PageBoot {
  std::string normal;       // the boot script of an ordinary load
  std::string after_fault;  // the boot script of a load after the page's process died
  std::string uri;          // the page's address
};

// Injects the boot script into pages of `view` and takes over its reloads
// after a fault. Answers the widget the window holds in the view's place: the
// view, with the window's own notice above it. With `report` set, showing that
// notice also prints a "probe" line with its text and the Reload button's place
// in the window, for the window suite.
GtkWidget* recover_page_faults(WebKitWebView* view, WebKitUserContentManager* content, PageBoot boot, bool report);

}  // namespace qm::shell
