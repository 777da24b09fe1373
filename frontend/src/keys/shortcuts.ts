// The frame's keyboard: which key press becomes which action. The mapping is a
// pure function of the key and a snapshot of the state, so the rules can be
// checked without a window; when an action can run, and how its shortcut
// reads, come from its record in actions.ts.

import { LABELS } from "../store";
import * as A from "./actions";
import type { ActionRecord } from "./actions";

export type { KeyAction, KeyContext, KeyDialog, KeyPress } from "./keyTypes";
import type { KeyAction, KeyContext, KeyPress } from "./keyTypes";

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

/** The key's action where its record can run now, else "none": the key is still the frame's. */
function when(record: ActionRecord<never, never>, c: KeyContext, action: KeyAction): KeyAction {
  return A.canRun(record, c) ? action : { kind: "none" };
}

function withCommand(k: string, shift: boolean, c: KeyContext): KeyAction | null {
  if (k === "z") return shift ? when(A.redo, c, { kind: "redo" }) : when(A.undo, c, { kind: "undo" });
  if (k === "y") return when(A.redo, c, { kind: "redo" });
  if (shift && k === "c") return when(A.copy, c, { kind: "copy" });
  if (shift && k === "v") return when(A.paste, c, { kind: "dialog", dialog: "paste" });
  if (shift && k === "s") return when(A.sync, c, { kind: "dialog", dialog: "sync" });
  if (k === "a") return when(A.selectAll, c, { kind: "selectAll" });
  if (k === "e") return when(A.exportPhotos, c, { kind: "dialog", dialog: "export" });
  if (k === "'") return when(A.virtualCopy, c, { kind: "virtualCopy" });
  return null;
}

/** The action for a key press, or null when the frame leaves the key alone (its default then stays). */
export function shortcutFor(e: KeyPress, c: KeyContext): KeyAction | null {
  if (c.dialogOpen || isTextField(e.target)) return null;
  const k = e.key.toLowerCase();
  if (e.ctrlKey || e.metaKey) return withCommand(k, e.shiftKey, c);
  if (e.altKey) return null;

  if (k === "g") return when(A.library, c, { kind: "module", module: "library" });
  if (k === "d" || (k === "enter" && c.module === "library")) return when(A.develop, c, { kind: "module", module: "develop" });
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

type Row = readonly [string, string];
const row = (a: ActionRecord<never, never>): Row => [a.shortcut ?? "", a.label];
const together = (actions: readonly ActionRecord<never, never>[], what: string = actions.map((a) => a.label).join(" / ")): Row => [
  A.joinShortcuts(actions),
  what,
];

/** The rows of the "Keyboard shortcuts" dialog, in the order shown; the brush keys and the double-click are the view's own, not actions. */
export const SHORTCUT_ROWS: readonly Row[] = [
  together([A.library, A.develop]),
  row(A.step),
  row(A.rating),
  row(A.flag),
  row(A.colourLabel),
  row(A.selectAll),
  together([A.copy, A.paste], "Copy / paste settings"),
  row(A.sync),
  together([A.undo, A.redo], "Undo / redo"),
  row(A.before),
  row(A.crop),
  ["[ / ]", "Brush size (while painting a mask)"],
  row(A.release),
  row(A.virtualCopy),
  row(A.exportPhotos),
  row(A.remove),
  ["Double-click", "Open in Develop / zoom to 100%"],
];
