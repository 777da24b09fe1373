/*
 * Builds the boot JavaScript for each mode as a head of its own followed by one shared tail. The
 * head defines a frozen window.__QM_IPC__ and must come first, because the tail reads it at once
 * and, finding none, leaves the browser's own dialogs in place. The replaced confirm returns a
 * promise, so callers have to await it.
 */
#include "shell/boot_script.h"

namespace qm::shell {
namespace {

// Shared tail: the dialog plugin's replacements, sent straight to the IPC
// server so they work before any module has loaded.
constexpr const char* kDialogScript = R"JS(
(function () {
  var ipc = window.__QM_IPC__;
  if (!ipc) return;
  function message(args) {
    return fetch(ipc.base + "/ipc/" + encodeURIComponent("plugin:dialog|message"), {
      method: "POST",
      headers: { "content-type": "application/json", "qm-token": ipc.token },
      body: JSON.stringify(args),
    }).then(function (r) { return r.ok ? r.json() : r.text().then(function (t) { throw t; }); });
  }
  window.alert = function (value) { message({ message: String(value) }).catch(function () {}); };
  window.confirm = function (value) {
    return message({ message: String(value), buttons: "OkCancel" }).then(function (answer) { return answer === "Ok"; });
  };
})();
)JS";

}  // namespace

// The token goes into a quoted literal unescaped, so it must hold no quote or backslash; base64url
// text has neither.
std::string window_boot_script(int port, const std::string& token, bool reloaded_after_fault) {
  return "Object.defineProperty(window, \"__QM_IPC__\", { value: Object.freeze({ base: \"http://127.0.0.1:" +
         std::to_string(port) + "\", token: \"" + token + "\", label: \"main\" }) });\n" +
         "Object.defineProperty(window, \"__QM_WINDOW__\", { value: Object.freeze({ reloadedAfterFault: " +
         (reloaded_after_fault ? "true" : "false") + " }) });\n" + kDialogScript;
}

// The token is kept in sessionStorage so that a reload, whose address has lost the fragment, still
// finds it. Storage may throw, in which case a token from the fragment still serves.
std::string serve_boot_script() {
  return std::string(R"JS(
(function () {
  var found = /(?:^#|&)qmt=([A-Za-z0-9_-]+)/.exec(location.hash);
  var token = null;
  try { token = found ? found[1] : sessionStorage.getItem("qm-token"); } catch (e) { token = found ? found[1] : null; }
  if (found) {
    try { sessionStorage.setItem("qm-token", token); } catch (e) {}
    history.replaceState(null, "", location.pathname + location.search);
  }
  if (token) {
    Object.defineProperty(window, "__QM_IPC__", { value: Object.freeze({ base: location.origin, token: token, label: "main" }) });
  }
})();
)JS") + kDialogScript;
}

}  // namespace qm::shell
