// The frame's keyboard shortcuts and the "Keyboard shortcuts" dialog.
//
// The frame (frontend/src/frame/App.tsx) mounts them with these lines:
//
//   import { KeysDialog, useShortcuts } from "../keys";
//   useShortcuts({ dialog, openDialog: setDialog, workspace: ws });   // in App, after useWorkspace
//   {dialog === "keys" ? <KeysDialog onClose={close} /> : null}        // among the dialogs
//
// The hook installs one key-down listener on the window while App is mounted
// and puts it back whenever the open dialog changes.

export { KeysDialog } from "./KeysDialog";
export { handleKey, installShortcuts, keyContext, runAction, useShortcuts } from "./install";
export type { KeyFrame, KeyWorkspace } from "./install";
export { SHORTCUT_ROWS, isTextField, shortcutFor } from "./shortcuts";
export type { KeyAction, KeyContext, KeyDialog, KeyPress } from "./shortcuts";
