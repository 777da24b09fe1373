// Subject work (a matte, a sprite, a tap's prompts) lands seconds after the
// control that asked for it, and the user carries on meanwhile. What the work
// changes when it lands is only its own change, made on the photo's settings
// and on the tool as they are by then, never a copy of them from before.

import { landedPart, replayMasks } from "../masks";
import type { Outcome } from "../masks";
import type { DevelopSettings, Mask, PromptSet } from "../develop";
import { edit, photoById } from "../store";
import type { Photo } from "../store";
import type { SetTool, ToolState } from "../tools";
import { editWhenFound } from "./findFirst";

/** The fields that say what is being worked on. */
const SELECTION: ReadonlySet<string> = new Set(["id", "part", "pick"]);

/**
 * The tool change from `before` to `after` made on `current`: the fields the
 * control changed take its values, the others keep what the user set
 * meanwhile (the mask tint, the brush, Keep or Remove). When the control
 * moves the selection, what goes with a selection (the part, an armed pick)
 * is the control's. A change within the selection (a new part of the
 * selected mask) means nothing once the user has let go of that mask or
 * chosen another, and is dropped.
 */
export function landTool(before: ToolState, after: ToolState, current: ToolState): ToolState {
  if (after.id === before.id && current.id !== before.id) return current;
  const moves = after.id !== before.id || after.part !== before.part;
  const out: ToolState = { ...current };
  const put = out as unknown as Record<string, unknown>;
  const was = before as unknown as Record<string, unknown>;
  const now = after as unknown as Record<string, unknown>;
  let changed = false;
  for (const key of Object.keys(after)) {
    const own = (moves && SELECTION.has(key)) || !Object.is(was[key], now[key]);
    if (!own || Object.is(put[key], now[key])) continue;
    put[key] = now[key];
    changed = true;
  }
  return changed ? out : current;
}

/**
 * Carries out a masks control's outcome, worked out from `photo` and `tool` as
 * they were at the click: its masks edit once every new subject in it has its
 * matte, made again on the masks as they are then, and its tool choice made on
 * the tool as it is then. An outcome with no edit only sets the tool. Resolves
 * true when the edit was made; a failure changes neither.
 */
export function applyMasksOutcome(photo: Photo, tool: ToolState, setTool: SetTool, o: Outcome): Promise<boolean> {
  const chosen = o.tool;
  const after = o.masks;
  if (!after || !o.label) {
    if (chosen) setTool(chosen);
    return Promise.resolve(false);
  }
  const masks = photo.edits.masks ?? [];
  const then = chosen
    ? (next: DevelopSettings) =>
        setTool((now) => landTool(tool, { ...chosen, part: landedPart(masks, after, next.masks ?? [], chosen.id, chosen.part) }, now))
    : undefined;
  return editWhenFound(photo, (cur) => ({ masks: replayMasks(masks, after, cur.masks ?? []) }), o.label, then);
}

/**
 * Makes a masks edit worked out from `before` on the photo's masks as they are
 * now. No step when it changes nothing any more (its part or mask is gone, or
 * the photo is). Answers whether the edit was made.
 */
export function landMasks(photoId: string, before: readonly Mask[], after: readonly Mask[], label: string): boolean {
  const now = photoById(photoId)?.edits.masks;
  if (!now) return false;
  const next = replayMasks(before, after, now);
  if (JSON.stringify(next) === JSON.stringify(now)) return false;
  edit(photoId, { masks: next }, label);
  return true;
}

/**
 * Gives an added object a corrected cut-out on the photo's objects as they are
 * now: its other fields and the other objects keep what was changed while the
 * prompts were worked out. Nothing when the object is gone. Answers whether
 * the edit was made.
 */
export function landCutout(photoId: string, objectId: string, q: PromptSet, label: string): boolean {
  const now = photoById(photoId)?.edits.objects;
  if (!now || !now.some((o) => o.id === objectId)) return false;
  const objects = now.map((o) => (o.id === objectId ? { ...o, q: { auto: q.auto, points: [...q.points] } } : o));
  edit(photoId, { objects }, label);
  return true;
}
