#pragma once
// Lets the page write what it has not saved before the window closes.
//
// The page saves its catalog a moment after the last change, so a window
// closed within that moment would lose the change. Asked to close, the window
// asks the page to write at once (the page's __QM_BEFORE_CLOSE__, when it has
// one) and closes when the page has answered, or after kCloseWaitMs at most:
// a page that is stuck or whose process is gone must not keep it open.
// SIGTERM, SIGINT and SIGHUP ask the window to close the same way.
#include <webkit2/webkit2.h>

namespace qm::shell {

inline constexpr guint kCloseWaitMs = 3000;

void finish_page_before_close(GtkWindow* window, WebKitWebView* view);

}  // namespace qm::shell
