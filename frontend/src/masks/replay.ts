// A masks edit that lands later than it was asked for (a subject part waits
// for its matte) is made again on the masks as they are when it lands, mask by
// mask id, so whatever the user changed in the meantime stays.

import { MAX_MASKS } from "./model";
import type { Mask, MaskPart } from "../develop";

const same = (a: unknown, b: unknown): boolean => a === b || JSON.stringify(a) === JSON.stringify(b);

/** The parts change from `before` to `after` made to `current`; parts have no ids, so they are matched by content. */
function replayParts(before: readonly MaskPart[], after: readonly MaskPart[], current: readonly MaskPart[]): MaskPart[] {
  const out = [...current];
  /** Where the part `was` sits now: its own index when unmoved, else the first equal one. */
  const find = (was: MaskPart, at: number) => (at < out.length && same(out[at], was) ? at : out.findIndex((p) => same(p, was)));
  if (after.length === before.length) {
    before.forEach((was, i) => {
      if (same(was, after[i])) return;
      const at = find(was, i);
      if (at >= 0) out[at] = after[i];
    });
    return out;
  }
  if (after.length > before.length && before.every((p, i) => same(p, after[i]))) return [...out, ...after.slice(before.length)];
  if (after.length === before.length - 1) {
    const gone = before.findIndex((p, i) => i >= after.length || !same(p, after[i]));
    if (before.every((p, i) => i === gone || same(p, after[i < gone ? i : i - 1]))) {
      const at = find(before[gone], gone);
      if (at >= 0) out.splice(at, 1);
      return out;
    }
  }
  return [...after];
}

function replayMask(before: Mask, after: Mask, current: Mask): Mask {
  const out: Record<string, unknown> = { ...current };
  const b = before as unknown as Record<string, unknown>;
  const a = after as unknown as Record<string, unknown>;
  for (const key of new Set([...Object.keys(b), ...Object.keys(a)])) {
    if (key === "parts" || key === "adj" || same(b[key], a[key])) continue;
    if (key in a) out[key] = a[key];
    else delete out[key];
  }
  const adj = { ...current.adj };
  for (const key of Object.keys(after.adj) as (keyof Mask["adj"])[]) if (before.adj[key] !== after.adj[key]) adj[key] = after.adj[key];
  out.adj = adj;
  out.parts = replayParts(before.parts, after.parts, current.parts);
  return out as unknown as Mask;
}

/**
 * The change from `before` to `after` made to `current`: masks added are
 * appended (while there is room), masks deleted are dropped, and a changed
 * mask gets the fields and parts that changed. A change to a mask that is no
 * longer there is dropped with it.
 */
export function replayMasks(before: readonly Mask[], after: readonly Mask[], current: readonly Mask[]): Mask[] {
  const was = new Map(before.map((m) => [m.id, m]));
  const now = new Map(after.map((m) => [m.id, m]));
  const out = current
    .filter((m) => !was.has(m.id) || now.has(m.id))
    .map((m) => {
      const b = was.get(m.id);
      const a = now.get(m.id);
      return b && a && !same(a, b) ? replayMask(b, a, m) : m;
    });
  for (const m of after) {
    if (was.has(m.id) || out.some((x) => x.id === m.id) || out.length >= MAX_MASKS) continue;
    out.push(m);
  }
  return out;
}

/**
 * The part the tool selects once a replayed edit has landed: a part the edit
 * appended keeps its place counted from the end of the mask's parts.
 */
export function landedPart(before: readonly Mask[], after: readonly Mask[], landed: readonly Mask[], id: string | null, part: number): number {
  const b = before.find((m) => m.id === id);
  const a = after.find((m) => m.id === id);
  const l = landed.find((m) => m.id === id);
  if (!b || !a || !l || part < b.parts.length || a.parts.length <= b.parts.length) return part;
  return Math.max(0, l.parts.length - (a.parts.length - part));
}
