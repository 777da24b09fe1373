// The frame's commands and keyboard: the action records that the header's
// buttons and the keys both run, the key handler, and the "Keyboard
// shortcuts" dialog that lists the records.
//
// The frame installs the keys with `useShortcuts({ dialog, openDialog, workspace })`
// after its `useWorkspace`; the hook puts one key-down listener on the window
// while the frame is mounted and puts it back whenever the open dialog changes.

export * as actions from "./actions";
export { canRun, joinShortcuts, titleOf, tooltipOf } from "./actions";
export type { ActionFrame, ActionRecord, FrameDialog, HistoryPolicy, ImportFrame } from "./actions";
export { KeysDialog } from "./KeysDialog";
export { handleKey, installShortcuts, keyContext, useShortcuts } from "./install";
export type { KeyFrame, KeyWorkspace } from "./install";
export { SHORTCUT_ROWS, isTextField, shortcutFor } from "./shortcuts";
export type { KeyAction, KeyContext, KeyDialog, KeyPress } from "./shortcuts";
