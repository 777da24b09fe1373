#pragma once
// Keeps typed keys behind the mouse press that came before them.
//
// The web view hands mouse and key events to the page's process on two
// separate queues, each waiting for the page to take the previous event. While
// the page is busy a press can wait behind a pointer move that has not been
// taken yet, and keys typed right after it overtake it: a click into a text
// field followed by typing then delivers the first letters to whatever had the
// focus before, where they act as shortcuts. Keys that arrive while a press has
// not reached the page are held and replayed, in order, once it has.
#include <webkit2/webkit2.h>

namespace qm::shell {

// Installs the ordering on a web view whose pages use `content`. The page
// reports each press it receives through the script message "qmPress".
void keep_keys_behind_presses(WebKitWebView* view, WebKitUserContentManager* content);

}  // namespace qm::shell
