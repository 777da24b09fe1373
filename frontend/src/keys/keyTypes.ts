// What a key press is, the state it is judged against and the action it becomes.

import type { Module } from "../store";

export type KeyDialog = "paste" | "sync" | "export" | "remove";

export type KeyAction =
  | { kind: "undo" }
  | { kind: "redo" }
  | { kind: "copy" }
  | { kind: "selectAll" }
  | { kind: "virtualCopy" }
  | { kind: "dialog"; dialog: KeyDialog }
  | { kind: "module"; module: Module }
  | { kind: "step"; delta: 1 | -1 }
  | { kind: "rating"; stars: number }
  | { kind: "label"; label: string }
  | { kind: "flag"; flag: 1 | 0 | -1 }
  | { kind: "before" }
  | { kind: "crop" }
  | { kind: "release" }
  /** The key is the frame's but its condition did not hold: the default is still suppressed. */
  | { kind: "none" };

/** What of a key event the mapping looks at. */
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}

/** The state a key press is judged against. */
export interface KeyContext {
  module: Module;
  activeId: string | null;
  selectedCount: number;
  hasClipboard: boolean;
  targetCount: number;
  dialogOpen: boolean;
  /** An import may start: the catalog is in and no import runs. Only the frame's buttons know this; no key imports. */
  importFree?: boolean;
}
