// What the presets panel lists: presets by group and the history newest first.

import type { History, Preset } from "../store";

/**
 * Groups in order of their first preset, the user's presets before the
 * built-in ones; presets keep their list order inside a group.
 */
export function presetGroups(user: readonly Preset[], builtin: readonly Preset[]): Map<string, Preset[]> {
  const groups = new Map<string, Preset[]>();
  for (const p of [...user, ...builtin]) {
    const list = groups.get(p.group);
    if (list) list.push(p);
    else groups.set(p.group, [p]);
  }
  return groups;
}

export type StepLook = "current" | "undone" | "done";

export interface HistoryRow {
  index: number;
  label: string;
  look: StepLook;
}

/** The history's entries newest first, each marked against the current entry. */
export function historyRows(h: History): HistoryRow[] {
  return h.stack
    .map((e, index): HistoryRow => ({
      index,
      label: e.label,
      look: index === h.index ? "current" : index > h.index ? "undone" : "done",
    }))
    .reverse();
}
