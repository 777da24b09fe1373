// The frame's keyboard: which key press becomes which action. The mapping is a
// pure function of the key and a snapshot of the state, so the rules can be
// checked without a window.

import { LABELS } from "../store";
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
}

function tagOf(target: EventTarget | null): string {
  const t = target as { tagName?: unknown } | null;
  return t && typeof t.tagName === "string" ? t.tagName.toUpperCase() : "";
}

/** Inputs of any kind but sliders and check boxes, text areas and selects take their own keys. */
export function isTextField(target: EventTarget | null): boolean {
  const tag = tagOf(target);
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag !== "INPUT") return false;
  const type = String((target as { type?: unknown }).type ?? "").toLowerCase();
  return type !== "range" && type !== "checkbox";
}

function withCommand(k: string, shift: boolean, c: KeyContext): KeyAction | null {
  const active = c.activeId !== null;
  if (k === "z") return active ? { kind: shift ? "redo" : "undo" } : { kind: "none" };
  if (k === "y") return active ? { kind: "redo" } : { kind: "none" };
  if (shift && k === "c") return { kind: "copy" };
  if (shift && k === "v") return c.hasClipboard ? { kind: "dialog", dialog: "paste" } : { kind: "none" };
  if (shift && k === "s") return c.selectedCount > 1 ? { kind: "dialog", dialog: "sync" } : { kind: "none" };
  if (k === "a") return { kind: "selectAll" };
  if (k === "e") return c.targetCount > 0 ? { kind: "dialog", dialog: "export" } : { kind: "none" };
  if (k === "'") return active ? { kind: "virtualCopy" } : { kind: "none" };
  return null;
}

/** The action for a key press, or null when the frame leaves the key alone (its default then stays). */
export function shortcutFor(e: KeyPress, c: KeyContext): KeyAction | null {
  if (c.dialogOpen || isTextField(e.target)) return null;
  const k = e.key.toLowerCase();
  if (e.ctrlKey || e.metaKey) return withCommand(k, e.shiftKey, c);
  if (e.altKey) return null;

  if (k === "g") return { kind: "module", module: "library" };
  if (k === "d" || (k === "enter" && c.module === "library")) {
    return c.activeId !== null ? { kind: "module", module: "develop" } : { kind: "none" };
  }
  const arrow = { arrowright: 1, arrowdown: 1, arrowleft: -1, arrowup: -1 }[k] as 1 | -1 | undefined;
  if (arrow !== undefined) return tagOf(e.target) === "INPUT" ? null : { kind: "step", delta: arrow };

  if (c.targetCount === 0) return null;
  if (k.length === 1 && k >= "0" && k <= "5") return { kind: "rating", stars: Number(k) };
  if (k.length === 1 && k >= "6" && k <= "9") return { kind: "label", label: LABELS[Number(k) - 6] };
  if (k === "p") return { kind: "flag", flag: 1 };
  if (k === "u") return { kind: "flag", flag: 0 };
  if (k === "x") return { kind: "flag", flag: -1 };
  if (k === "delete" || k === "backspace") return { kind: "dialog", dialog: "remove" };

  if (c.module !== "develop") return null;
  if (k === "\\") return { kind: "before" };
  if (k === "r") return { kind: "crop" };
  if (k === "escape") return { kind: "release" };
  return null;
}

/** The rows of the "Keyboard shortcuts" dialog, in the order shown. */
export const SHORTCUT_ROWS: readonly (readonly [string, string])[] = [
  ["G / D", "Library / Develop"],
  ["← →", "Previous / next photo"],
  ["0 – 5", "Star rating"],
  ["P / U / X", "Pick / unflag / reject"],
  ["6 – 9", "Colour label"],
  ["Ctrl+A", "Select all shown"],
  ["Ctrl+Shift+C / V", "Copy / paste settings"],
  ["Ctrl+Shift+S", "Sync settings to selection"],
  ["Ctrl+Z / Ctrl+Shift+Z", "Undo / redo"],
  ["\\", "Before / after"],
  ["R", "Crop tool"],
  ["[ / ]", "Brush size (while painting a mask)"],
  ["Esc", "Finish cropping, masking or placing an object"],
  ["Ctrl+'", "Virtual copy"],
  ["Ctrl+E", "Export"],
  ["Delete", "Remove from catalog"],
  ["Double-click", "Open in Develop / zoom to 100%"],
];
