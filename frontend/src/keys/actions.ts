// Every command that a header button or a key runs, once: its label, its
// shortcut as people read it, when it can run, what it does and whether it
// makes a history step. The header's buttons, the key handler and the
// "Keyboard shortcuts" dialog all read these records, so a label, a shortcut
// text or a behaviour is never written twice.

import * as store from "../store";
import { editWhenFound } from "../subject";
import { clearTool } from "../tools";
import type { SetTool, ToolState } from "../tools";
import type { KeyContext, KeyDialog } from "./keyTypes";

/** The frame's own dialogs; the keys open only some of them. */
export type FrameDialog = KeyDialog | "object" | "preset" | "keys";

/** The part of the develop workspace the actions change; the frame's `useWorkspace` result fits it. */
export interface KeyWorkspace {
  cropping: boolean;
  setCropping: (on: boolean) => void;
  before: boolean;
  setBefore: (on: boolean) => void;
  tool: ToolState;
  setTool: SetTool;
}

/** What the frame hands the actions that keys run. */
export interface KeyFrame {
  /** The frame's open dialog, or null; while it or any other dialog is open the keys do nothing. */
  dialog: string | null;
  openDialog: (dialog: KeyDialog) => void;
  workspace: KeyWorkspace;
}

/** What the frame hands the actions of its header, which open any of its dialogs. */
export interface ActionFrame extends Omit<KeyFrame, "openDialog"> {
  openDialog: (dialog: FrameDialog) => void;
}

/**
 * What performing an action does to the develop histories:
 * "step" adds a step to the photos it changes, "travel" moves along a history
 * without adding one, "none" leaves every history as it was (a dialog it opens
 * makes its own steps).
 */
export type HistoryPolicy = "step" | "travel" | "none";

export interface ActionRecord<Arg = void, Frame = KeyFrame> {
  name: string;
  /** What it does, as the shortcuts dialog lists it and the button or tooltip reads. */
  label: string;
  /** The button's text, where it is shorter than the label. */
  text?: string;
  /** The tooltip's words, where they say more than the label. */
  description?: string;
  /** The shortcut as people read it ("Ctrl+Shift+C"); absent where no key runs it. */
  shortcut?: string;
  history: HistoryPolicy;
  /** Whether it can run in this state: its button is off and its key is swallowed otherwise. Absent: always. */
  enabled?: (c: KeyContext) => boolean;
  perform: (frame: Frame, arg: Arg) => void;
}

const hasActive = (c: KeyContext) => c.activeId !== null;
const activeId = () => store.getState().activeId;

export const undo: ActionRecord = {
  name: "undo",
  label: "Undo",
  text: "↶ Undo",
  shortcut: "Ctrl+Z",
  history: "travel",
  enabled: hasActive,
  perform: () => {
    const id = activeId();
    if (id !== null) store.undo(id);
  },
};

export const redo: ActionRecord = {
  name: "redo",
  label: "Redo",
  text: "↷ Redo",
  shortcut: "Ctrl+Shift+Z",
  history: "travel",
  enabled: hasActive,
  perform: () => {
    const id = activeId();
    if (id !== null) store.redo(id);
  },
};

export const copy: ActionRecord = {
  name: "copy",
  label: "Copy settings",
  text: "Copy",
  shortcut: "Ctrl+Shift+C",
  history: "none",
  perform: () => store.copySettings(),
};

export const paste: ActionRecord = {
  name: "paste",
  label: "Paste settings",
  text: "Paste",
  shortcut: "Ctrl+Shift+V",
  history: "none",
  enabled: (c) => c.hasClipboard,
  perform: (frame) => frame.openDialog("paste"),
};

export const sync: ActionRecord = {
  name: "sync",
  label: "Sync settings to selection",
  text: "Sync",
  description: "Give the selected photos the active photo's settings",
  shortcut: "Ctrl+Shift+S",
  history: "none",
  enabled: (c) => c.selectedCount > 1,
  perform: (frame) => frame.openDialog("sync"),
};

export const selectAll: ActionRecord = {
  name: "selectAll",
  label: "Select all shown",
  shortcut: "Ctrl+A",
  history: "none",
  perform: () => store.selectAll(),
};

export const exportPhotos: ActionRecord = {
  name: "export",
  label: "Export",
  shortcut: "Ctrl+E",
  history: "none",
  enabled: (c) => c.targetCount > 0,
  perform: (frame) => frame.openDialog("export"),
};

export const virtualCopy: ActionRecord = {
  name: "virtualCopy",
  label: "Virtual copy",
  description: "Second version of this photo, same file",
  shortcut: "Ctrl+'",
  history: "none",
  enabled: hasActive,
  perform: () => {
    const id = activeId();
    if (id !== null) store.virtualCopy(id);
  },
};

export const library: ActionRecord = {
  name: "library",
  label: "Library",
  shortcut: "G",
  history: "none",
  perform: () => store.setModule("library"),
};

export const develop: ActionRecord = {
  name: "develop",
  label: "Develop",
  shortcut: "D",
  history: "none",
  enabled: hasActive,
  perform: () => store.setModule("develop"),
};

export const step: ActionRecord<1 | -1> = {
  name: "step",
  label: "Previous / next photo",
  shortcut: "← →",
  history: "none",
  perform: (_frame, delta) => store.step(delta),
};

export const rating: ActionRecord<number> = {
  name: "rating",
  label: "Star rating",
  shortcut: "0 – 5",
  history: "none",
  perform: (_frame, stars) => store.setRating(store.targets(), stars),
};

export const colourLabel: ActionRecord<string> = {
  name: "label",
  label: "Colour label",
  shortcut: "6 – 9",
  history: "none",
  perform: (_frame, label) => store.setLabel(store.targets(), label),
};

export const flag: ActionRecord<1 | 0 | -1> = {
  name: "flag",
  label: "Pick / unflag / reject",
  shortcut: "P / U / X",
  history: "none",
  perform: (_frame, value) => store.setFlag(store.targets(), value),
};

export const remove: ActionRecord = {
  name: "remove",
  label: "Remove from catalog",
  shortcut: "Delete",
  history: "none",
  perform: (frame) => frame.openDialog("remove"),
};

export const before: ActionRecord = {
  name: "before",
  label: "Before / after",
  text: "Before",
  shortcut: "\\",
  history: "none",
  perform: ({ workspace: ws }) => ws.setBefore(!ws.before),
};

export const crop: ActionRecord = {
  name: "crop",
  label: "Crop tool",
  shortcut: "R",
  history: "none",
  perform: ({ workspace: ws }) => ws.setCropping(!ws.cropping),
};

export const release: ActionRecord = {
  name: "release",
  label: "Finish cropping, masking or placing an object",
  shortcut: "Esc",
  history: "none",
  perform: ({ workspace: ws }) => {
    ws.setCropping(false);
    ws.setTool(clearTool(ws.tool));
  },
};

export const removeBackground: ActionRecord = {
  name: "removeBackground",
  label: "Remove background",
  description: "Keep the subject, take away everything behind it",
  history: "step",
  perform: () => {
    const photo = store.photoById(activeId());
    if (!photo) return;
    if (photo.edits.backdrop.on) store.edit(photo.id, { backdrop: { on: false } }, "Put the background back");
    else void editWhenFound(photo, { backdrop: { on: true } }, removeBackground.label);
  },
};

export const addObject: ActionRecord<void, ActionFrame> = {
  name: "addObject",
  label: "Add object",
  description: "Put the subject of another photo into this one",
  history: "none",
  perform: (frame) => frame.openDialog("object"),
};

export const reset: ActionRecord = {
  name: "reset",
  label: "Reset",
  description: "Back to the untouched photo",
  history: "step",
  perform: () => {
    const id = activeId();
    if (id !== null) store.resetEdits([id]);
  },
};

export const shortcuts: ActionRecord<void, ActionFrame> = {
  name: "shortcuts",
  label: "Keyboard shortcuts",
  text: "?",
  history: "none",
  perform: (frame) => frame.openDialog("keys"),
};

/** Every record, for the checks that go over all of them. */
export const ACTIONS: readonly ActionRecord<never, never>[] = [
  undo, redo, copy, paste, sync, selectAll, exportPhotos, virtualCopy, library, develop, step, rating,
  colourLabel, flag, remove, before, crop, release, removeBackground, addObject, reset, shortcuts,
];

export function canRun(action: ActionRecord<never, never>, c: KeyContext): boolean {
  return action.enabled === undefined || action.enabled(c);
}

/** A button's tooltip: its description (or label), then its shortcut in brackets. */
export function titleOf(action: ActionRecord<never, never>): string {
  return (action.description ?? action.label) + (action.shortcut !== undefined ? " (" + action.shortcut + ")" : "");
}

/** The shortcuts of actions listed together; modifiers they share are written once ("Ctrl+Shift+C / V"). */
export function joinShortcuts(actions: readonly ActionRecord<never, never>[]): string {
  const keys = actions.map((a) => a.shortcut ?? "");
  const split = keys.map((k) => {
    const cut = k.length > 1 ? k.lastIndexOf("+", k.length - 2) + 1 : 0;
    return [k.slice(0, cut), k.slice(cut)] as const;
  });
  const mods = split[0][0];
  if (mods !== "" && split.every(([m]) => m === mods)) return mods + split.map(([, key]) => key).join(" / ");
  return keys.join(" / ");
}
