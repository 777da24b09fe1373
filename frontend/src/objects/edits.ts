// What the objects panel, the placement handles and the picker do to a photo's
// list of added objects, as pure functions of the list.

import { newObject } from "../develop";
import { longK, viewToPic } from "../masks";
import type { DevelopSettings } from "../develop";
import type { Photo } from "../store";
import { OBJECT_TOOL } from "../tools";
import type { ToolState } from "../tools";
import type { AddedObject, ObjectShadow } from "../develop";

export const MAX_ADDED = 6;
export const FULL_TEXT = "A photo can hold up to 6 added objects.";

/** Rounded to five decimal places, halves upward. */
export const round5 = (v: number): number => Math.round(v * 1e5) / 1e5;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The object id an "@object:" tool names; nothing for any other tool. */
export function objectIdOf(tool: Pick<ToolState, "id">): string | undefined {
  return tool.id !== null && tool.id.startsWith(OBJECT_TOOL) ? tool.id.slice(OBJECT_TOOL.length) : undefined;
}

export function objectTool(tool: ToolState, id: string): ToolState {
  return { ...tool, id: OBJECT_TOOL + id, pick: false };
}

/** The list with one object replaced by a copy holding the changed fields. */
export function withChanged(list: readonly AddedObject[], id: string, patch: Partial<AddedObject>): AddedObject[] {
  return list.map((o) => (o.id === id ? { ...o, ...patch } : o));
}

export function withShadow(list: readonly AddedObject[], id: string, patch: Partial<ObjectShadow>): AddedObject[] {
  return list.map((o) => (o.id === id ? { ...o, shadow: { ...o.shadow, ...patch } } : o));
}

export function toFront(list: readonly AddedObject[], id: string): AddedObject[] {
  const o = list.find((x) => x.id === id);
  return o ? [...list.filter((x) => x.id !== id), o] : [...list];
}

function randomUuid(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return newObject("", "", 0, 0).id;
}

/** A copy beside the object with a new id: it shares the original's sprite. */
export function duplicateOf(o: AddedObject, id: string = randomUuid()): AddedObject {
  return { ...o, q: { auto: o.q.auto, points: [...o.q.points] }, shadow: { ...o.shadow }, id, name: o.name + " copy", x: round5(o.x + 0.05), y: round5(o.y + 0.03) };
}

/** A file name without its last extension. */
export function objectName(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return dot < 0 ? fileName : fileName.slice(0, dot);
}

/** The picture size handles and placement work with: 3 × 2 until the photo's size is known. */
export function pictureSize(photo: Pick<Photo, "width" | "height">): [number, number] {
  return [photo.width || 3, photo.height || 2];
}

/** The photos the picker offers: no virtual copies, matched by name or keyword, the first 240. */
export function pickerPhotos(photos: readonly Photo[], search: string): Photo[] {
  const text = search.trim().toLowerCase();
  const out: Photo[] = [];
  for (const p of photos) {
    if (p.copyOf) continue;
    if (text && !p.name.toLowerCase().includes(text) && !p.keywords.some((k) => k.toLowerCase().includes(text))) continue;
    out.push(p);
    if (out.length === 240) break;
  }
  return out;
}

/** The new object for a source photo, centred on the middle of the developed view. */
export function placedObject(settings: DevelopSettings, W: number, H: number, source: Pick<Photo, "path" | "name">): AddedObject {
  const [x, y] = viewToPic(0.5, 0.5, settings, W, H);
  return newObject(source.path, objectName(source.name), round5(x), round5(y));
}

export type DragKind = "move" | "size" | "turn";

export interface Drag {
  kind: DragKind;
  /** The pointer's offset from the object's centre when the drag began, in picture units. */
  dx: number;
  dy: number;
}

/** The one edit a pointer at picture point (px, py) makes during a drag, with its history label. */
export function dragEdit(
  drag: Drag,
  o: Pick<AddedObject, "x" | "y">,
  px: number,
  py: number,
  W: number,
  H: number,
  sw: number,
  sh: number,
): { patch: Partial<AddedObject>; label: string } {
  const [kx, ky] = longK(W, H);
  const dx = (px - o.x) * kx;
  const dy = (py - o.y) * ky;
  switch (drag.kind) {
    case "move":
      return { patch: { x: round5(clamp(px - drag.dx, -0.5, 1.5)), y: round5(clamp(py - drag.dy, -0.5, 1.5)) }, label: "Move object" };
    case "size":
      return {
        patch: { size: round5(clamp((2 * Math.hypot(dx, dy) * Math.max(sw, sh)) / Math.hypot(sw, sh), 0.01, 3)) },
        label: "Object size",
      };
    case "turn": {
      const deg = (Math.atan2(dy, dx) * 180) / Math.PI;
      return { patch: { angle: Math.round(((deg + 90 + 540) % 360) - 180) }, label: "Turn object" };
    }
  }
}
