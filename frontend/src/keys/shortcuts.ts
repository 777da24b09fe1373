// The frame's keyboard: which key press becomes which action. Each action
// record says which keys run it (its shortcut text, read back by keyText.ts),
// where they apply and what they hand it; this file looks a press up in the
// table built from the records and applies the rules common to every key.

import * as A from "./actions";
import type { AnyAction } from "./actions";
import { bindingSlot, bindingsOf } from "./keyText";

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

export interface KeyTable {
  /** The record each key press runs, by `bindingSlot`. */
  slots: ReadonlyMap<string, AnyAction>;
  /** Shortcut texts that name no key, key presses two records claim, keys with no key action: faults in the records. */
  faults: readonly string[];
}

/** The key table of a list of records. */
export function keyTable(records: readonly AnyAction[]): KeyTable {
  const slots = new Map<string, AnyAction>();
  const faults: string[] = [];
  for (const record of records) {
    if ((record.shortcut !== undefined || record.moreKeys !== undefined) && !record.keyAction) faults.push(`${record.name}: keys without a key action`);
    for (const text of [record.shortcut, record.moreKeys]) {
      if (text === undefined) continue;
      const bindings = bindingsOf(text);
      if (!bindings) faults.push(`${record.name}: "${text}" names no key`);
      for (const b of bindings ?? []) {
        const slot = bindingSlot(b);
        const had = slots.get(slot);
        if (had) faults.push(`${slot}: ${had.name} and ${record.name}`);
        else slots.set(slot, record);
      }
    }
  }
  return { slots, faults };
}

export const KEYS: KeyTable = keyTable(A.ACTIONS);

/** What a key press runs: a record and the value it hands it, "none" when the key is the frame's but the record cannot run now, or null when the key is left alone. */
export type KeyHit = { record: AnyAction; arg: unknown } | "none" | null;

/** Looks a press up: with Shift held, a binding that asks for Shift comes before one that does not look at it. */
function recordFor(table: KeyTable, key: string, command: boolean, shift: boolean): AnyAction | undefined {
  const at = (withShift: boolean) => table.slots.get(bindingSlot({ key, command, shift: withShift }));
  return (shift ? at(true) : undefined) ?? at(false);
}

export function keyHit(e: KeyPress, c: KeyContext, table: KeyTable = KEYS): KeyHit {
  if (c.dialogOpen || isTextField(e.target)) return null;
  const command = e.ctrlKey || e.metaKey;
  if (!command && e.altKey) return null;
  const key = e.key.toLowerCase();
  // A focused slider or check box moves with the arrow keys.
  if (key.startsWith("arrow") && tagOf(e.target) === "INPUT") return null;
  const record = recordFor(table, key, command, e.shiftKey);
  if (!record || (record.keysWhere && !record.keysWhere(c, key))) return null;
  if (!A.canRun(record, c)) return "none";
  return { record, arg: record.keyArg?.(key) };
}

/** The action for a key press, or null when the frame leaves the key alone (its default then stays). */
export function shortcutFor(e: KeyPress, c: KeyContext): KeyAction | null {
  const hit = keyHit(e, c);
  if (hit === null) return null;
  if (hit === "none") return { kind: "none" };
  return hit.record.keyAction?.(hit.arg) ?? { kind: "none" };
}

type Row = readonly [string, string];
const row = (a: AnyAction): Row => [a.shortcut ?? "", a.label];
const together = (actions: readonly AnyAction[], what: string = actions.map((a) => a.label).join(" / ")): Row => [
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
