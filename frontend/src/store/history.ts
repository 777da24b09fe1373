// Each photo's develop history: a stack of labelled settings and the step the
// photo shows. Steps of one label that follow each other quickly fold into
// one, so a slider drag is one step; the stack keeps at most MAX_HISTORY.
// The histories live for the session only; the catalog keeps the settings.

import { clone } from "../develop";
import type { DevelopSettings } from "../develop";
import { isDefault } from "./filter";
import type { History } from "./types";

export const FOLD_MS = 1200;
export const MAX_HISTORY = 200;

const histories = new Map<string, History>();

/** The photo's history, started from `settings` (its edits when first asked) if it has none yet. */
export function historyFor(id: string, settings: () => DevelopSettings): History {
  let h = histories.get(id);
  if (!h) {
    const start = settings();
    h = { stack: [{ label: isDefault(start) ? "Imported" : "Opened", settings: clone(start), at: 0 }], index: 0 };
    histories.set(id, h);
  }
  return h;
}

/** Puts a step after the shown one, dropping the steps that were undone. */
export function recordStep(h: History, label: string, settings: DevelopSettings, now: number): void {
  const top = h.stack[h.index];
  h.stack.length = h.index + 1;
  if (top.label === label && now - top.at < FOLD_MS && h.index > 0) {
    top.settings = clone(settings);
    top.at = now;
  } else {
    h.stack.push({ label, settings: clone(settings), at: now });
    h.index += 1;
  }
  if (h.stack.length > MAX_HISTORY) {
    h.stack.shift();
    h.index -= 1;
  }
}

/** Moves to step `index` and answers a copy of its settings, or null (and no move) where there is no such step. */
export function moveTo(h: History, index: number): DevelopSettings | null {
  if (index < 0 || index >= h.stack.length) return null;
  h.index = index;
  return clone(h.stack[index].settings);
}

export function forgetHistory(id: string): void {
  histories.delete(id);
}

export function clearHistories(): void {
  histories.clear();
}
