// Every command that a header button or a key runs, once: its label, its
// shortcut as people read it (which is also the key that runs it), when it can
// run, what it does and whether it makes a history step. The header's
// buttons, the import buttons, the key handler and the "Keyboard shortcuts"
// dialog all read these records, so a label, a shortcut or a behaviour is
// never written twice.

import { IN_APP } from "../backend";
import * as store from "../store";
import type { ImportResult } from "../store";
import { editWhenFound } from "../subject";
import { clearTool } from "../tools";
import type { SetTool, ToolState } from "../tools";
import type { KeyAction, KeyContext, KeyDialog } from "./keyTypes";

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

/** What the frame hands the import actions. */
export interface ImportFrame {
  /** Runs an import job as the frame's one running import, which it shows and reports when done. */
  runImport: (job: () => Promise<ImportResult | null>) => void;
  includeSubfolders: boolean;
}

/** What the frame hands the actions of its header and empty state, which open any of its dialogs and import. */
export interface ActionFrame extends Omit<KeyFrame, "openDialog">, ImportFrame {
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
  /** Its button has no tooltip. */
  noTooltip?: boolean;
  /**
   * The shortcut as people read it ("Ctrl+Shift+C", "0 – 5", "P / U / X"),
   * and the keys that run it; absent where no key runs it. "Ctrl" means Ctrl
   * or ⌘; a key without "Shift+" does not look at Shift.
   */
  shortcut?: string;
  /** Keys that run it too and are not shown, written like the shortcut ("Ctrl+Y" beside "Ctrl+Shift+Z"). */
  moreKeys?: string;
  /** Where its keys are the frame's at all (the key pressed, lower-cased); elsewhere they keep their default. Absent: everywhere. */
  keysWhere?: (c: KeyContext, key: string) => boolean;
  /** What a key of it stands for, as the key handler reports it; `arg` is the value the key hands `perform`. */
  keyAction?: (arg: Arg) => KeyAction;
  /** The value `perform` takes from the key pressed (lower-cased), for records that take one. */
  keyArg?: (key: string) => Arg;
  history: HistoryPolicy;
  /** Whether it can run in this state: its button is off and its key is swallowed otherwise. Absent: always. */
  enabled?: (c: KeyContext) => boolean;
  perform: (frame: Frame, arg: Arg) => void;
}

/**
 * A record of any argument and frame, as lists, buttons and the key table hold
 * them: whoever runs one hands it the argument its key or button gives.
 */
export type AnyAction = ActionRecord<any, never>;

const hasActive = (c: KeyContext) => c.activeId !== null;
/** Keys that act on the targets are the frame's only while there are some. */
const hasTargets = (c: KeyContext) => c.targetCount > 0;
/** The workspace keys: in Develop, with a photo to work on. */
const inDevelop = (c: KeyContext) => c.targetCount > 0 && c.module === "develop";
const FLAGS: Readonly<Record<string, 1 | 0 | -1>> = { p: 1, u: 0, x: -1 };
const activeId = () => store.getState().activeId;

export const undo: ActionRecord = {
  name: "undo",
  label: "Undo",
  text: "↶ Undo",
  shortcut: "Ctrl+Z",
  keyAction: () => ({ kind: "undo" }),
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
  moreKeys: "Ctrl+Y",
  keyAction: () => ({ kind: "redo" }),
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
  keyAction: () => ({ kind: "copy" }),
  history: "none",
  perform: () => store.copySettings(),
};

export const paste: ActionRecord = {
  name: "paste",
  label: "Paste settings",
  text: "Paste",
  shortcut: "Ctrl+Shift+V",
  keyAction: () => ({ kind: "dialog", dialog: "paste" }),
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
  keyAction: () => ({ kind: "dialog", dialog: "sync" }),
  history: "none",
  enabled: (c) => c.selectedCount > 1,
  perform: (frame) => frame.openDialog("sync"),
};

export const selectAll: ActionRecord = {
  name: "selectAll",
  label: "Select all shown",
  shortcut: "Ctrl+A",
  keyAction: () => ({ kind: "selectAll" }),
  history: "none",
  perform: () => store.selectAll(),
};

export const exportPhotos: ActionRecord = {
  name: "export",
  label: "Export",
  shortcut: "Ctrl+E",
  keyAction: () => ({ kind: "dialog", dialog: "export" }),
  history: "none",
  enabled: (c) => c.targetCount > 0,
  perform: (frame) => frame.openDialog("export"),
};

export const virtualCopy: ActionRecord = {
  name: "virtualCopy",
  label: "Virtual copy",
  description: "Second version of this photo, same file",
  shortcut: "Ctrl+'",
  keyAction: () => ({ kind: "virtualCopy" }),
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
  keyAction: () => ({ kind: "module", module: "library" }),
  history: "none",
  perform: () => store.setModule("library"),
};

export const develop: ActionRecord = {
  name: "develop",
  label: "Develop",
  shortcut: "D",
  // Enter opens the photo from the grid; in Develop it is left to the page.
  moreKeys: "Enter",
  keysWhere: (c, key) => key !== "enter" || c.module === "library",
  keyAction: () => ({ kind: "module", module: "develop" }),
  history: "none",
  enabled: hasActive,
  perform: () => store.setModule("develop"),
};

export const step: ActionRecord<1 | -1> = {
  name: "step",
  label: "Previous / next photo",
  shortcut: "← →",
  moreKeys: "↑ ↓",
  keyArg: (key) => (key === "arrowleft" || key === "arrowup" ? -1 : 1),
  keyAction: (delta) => ({ kind: "step", delta }),
  history: "none",
  perform: (_frame, delta) => store.step(delta),
};

export const rating: ActionRecord<number> = {
  name: "rating",
  label: "Star rating",
  shortcut: "0 – 5",
  keysWhere: hasTargets,
  keyArg: Number,
  keyAction: (stars) => ({ kind: "rating", stars }),
  history: "none",
  perform: (_frame, stars) => store.setRating(store.targets(), stars),
};

export const colourLabel: ActionRecord<string> = {
  name: "label",
  label: "Colour label",
  shortcut: "6 – 9",
  keysWhere: hasTargets,
  keyArg: (key) => store.LABELS[Number(key) - 6],
  keyAction: (label) => ({ kind: "label", label }),
  history: "none",
  perform: (_frame, label) => store.setLabel(store.targets(), label),
};

export const flag: ActionRecord<1 | 0 | -1> = {
  name: "flag",
  label: "Pick / unflag / reject",
  shortcut: "P / U / X",
  keysWhere: hasTargets,
  keyArg: (key) => FLAGS[key],
  keyAction: (flag) => ({ kind: "flag", flag }),
  history: "none",
  perform: (_frame, value) => store.setFlag(store.targets(), value),
};

export const remove: ActionRecord = {
  name: "remove",
  label: "Remove from catalog",
  shortcut: "Delete",
  moreKeys: "Backspace",
  keysWhere: hasTargets,
  keyAction: () => ({ kind: "dialog", dialog: "remove" }),
  history: "none",
  perform: (frame) => frame.openDialog("remove"),
};

export const before: ActionRecord = {
  name: "before",
  label: "Before / after",
  text: "Before",
  shortcut: "\\",
  keysWhere: inDevelop,
  keyAction: () => ({ kind: "before" }),
  history: "none",
  perform: ({ workspace: ws }) => ws.setBefore(!ws.before),
};

export const crop: ActionRecord = {
  name: "crop",
  label: "Crop tool",
  shortcut: "R",
  keysWhere: inDevelop,
  keyAction: () => ({ kind: "crop" }),
  history: "none",
  perform: ({ workspace: ws }) => ws.setCropping(!ws.cropping),
};

export const release: ActionRecord = {
  name: "release",
  label: "Finish cropping, masking or placing an object",
  shortcut: "Esc",
  keysWhere: inDevelop,
  keyAction: () => ({ kind: "release" }),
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

/** An import may start: the catalog is in and no other import runs. */
const importFree = (c: KeyContext) => c.importFree === true;

export const importFolder: ActionRecord<void, ActionFrame> = {
  name: "importFolder",
  // The browser preview has no folder dialog: its folder import chooses files.
  label: IN_APP ? "Import folder" : "Import photos",
  noTooltip: true,
  history: "none",
  enabled: importFree,
  perform: (frame) => frame.runImport(() => store.importFolder(frame.includeSubfolders)),
};

export const importFiles: ActionRecord<void, ActionFrame> = {
  name: "importFiles",
  label: "Import files",
  noTooltip: true,
  history: "none",
  enabled: importFree,
  perform: (frame) => frame.runImport(store.importFiles),
};

export const importSamples: ActionRecord<void, ActionFrame> = {
  name: "importSamples",
  label: "Try sample photos",
  noTooltip: true,
  history: "none",
  enabled: importFree,
  perform: (frame) => frame.runImport(async () => ({ photos: await store.samplePhotos(), rawSkipped: 0 })),
};

/** Every record, for the checks that go over all of them. */
export const ACTIONS: readonly AnyAction[] = [
  undo, redo, copy, paste, sync, selectAll, exportPhotos, virtualCopy, library, develop, step, rating,
  colourLabel, flag, remove, before, crop, release, removeBackground, addObject, reset, shortcuts,
  importFolder, importFiles, importSamples,
];

export function canRun(action: AnyAction, c: KeyContext): boolean {
  return action.enabled === undefined || action.enabled(c);
}

/** A button's tooltip: its description (or label), then its shortcut in brackets. */
export function titleOf(action: AnyAction): string {
  return (action.description ?? action.label) + (action.shortcut !== undefined ? " (" + action.shortcut + ")" : "");
}

/** The tooltip its button shows, if any. */
export function tooltipOf(action: AnyAction): string | undefined {
  return action.noTooltip ? undefined : titleOf(action);
}

/** The shortcuts of actions listed together; modifiers they share are written once ("Ctrl+Shift+C / V"). */
export function joinShortcuts(actions: readonly AnyAction[]): string {
  const keys = actions.map((a) => a.shortcut ?? "");
  const split = keys.map((k) => {
    const cut = k.length > 1 ? k.lastIndexOf("+", k.length - 2) + 1 : 0;
    return [k.slice(0, cut), k.slice(cut)] as const;
  });
  const mods = split[0][0];
  if (mods !== "" && split.every(([m]) => m === mods)) return mods + split.map(([, key]) => key).join(" / ");
  return keys.join(" / ");
}
