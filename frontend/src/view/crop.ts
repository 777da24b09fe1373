// Crop arithmetic: the aspect presets and the rectangle a drag or a preset makes.
// Crops are in units of the oriented, straightened picture; see CropOverlay.

import type { Rect } from "../develop/rect";
import { quarterTurns } from "../masks/geometry";

/** Smallest crop side, in crop units. */
export const MIN_CROP = 0.04;

export type PresetName = "Free" | "Original" | "1:1" | "4:5" | "5:7" | "2:3" | "3:2" | "4:3" | "16:9";

/** The aspect buttons of the crop section; "Original" takes the photo's own proportions. */
export const ASPECT_PRESETS: readonly { name: PresetName; value: number | null | "original" }[] = [
  { name: "Free", value: null },
  { name: "Original", value: "original" },
  { name: "1:1", value: 1 },
  { name: "4:5", value: 4 / 5 },
  { name: "5:7", value: 5 / 7 },
  { name: "2:3", value: 2 / 3 },
  { name: "3:2", value: 3 / 2 },
  { name: "4:3", value: 4 / 3 },
  { name: "16:9", value: 16 / 9 },
];

export type CropMode = "move" | "nw" | "ne" | "sw" | "se";

interface Proportioned {
  width?: number;
  height?: number;
}

/** The photo's width over height after its quarter turns (3:2 when the catalog has no size). */
export function turnedProportions(photo: Proportioned, rot: number): number {
  const w = photo.width && photo.width > 0 ? photo.width : 3;
  const h = photo.height && photo.height > 0 ? photo.height : 2;
  return quarterTurns(rot) % 2 === 1 ? h / w : w / h;
}

/** The aspect a preset holds: null for "Free". */
export function presetAspect(name: PresetName, photo: Proportioned, rot: number): number | null {
  const entry = ASPECT_PRESETS.find((p) => p.name === name);
  if (!entry || entry.value === null) return null;
  return entry.value === "original" ? turnedProportions(photo, rot) : entry.value;
}

/** The largest crop of the given proportions, centred in the picture. */
export function presetCrop(aspect: number, photo: Proportioned, rot: number): Rect {
  const a = turnedProportions(photo, rot);
  const o = Math.min(1, aspect / a);
  const s = Math.min(1, a / aspect);
  return { x: (1 - o) / 2, y: (1 - s) / 2, w: o, h: s };
}

export interface DragInput {
  mode: CropMode;
  start: Rect;
  /** Total movement in crop units. */
  du: number;
  dv: number;
  bounds: Rect;
  aspect: number | null;
  /** CSS pixels per crop unit on each axis. */
  kx: number;
  ky: number;
}

/** The crop a drag makes from its start crop and its total movement. */
export function dragCrop({ mode, start, du, dv, bounds, aspect, kx, ky }: DragInput): Rect {
  const bRight = bounds.x + bounds.w;
  const bBottom = bounds.y + bounds.h;
  if (mode === "move") {
    const x = Math.min(Math.max(start.x + du, bounds.x), bRight - start.w);
    const y = Math.min(Math.max(start.y + dv, bounds.y), bBottom - start.h);
    return { x, y, w: start.w, h: start.h };
  }
  const west = mode === "nw" || mode === "sw";
  const north = mode === "nw" || mode === "ne";
  let left = start.x;
  let top = start.y;
  let right = start.x + start.w;
  let bottom = start.y + start.h;
  if (west) left = Math.min(right - MIN_CROP, Math.max(bounds.x, left + du));
  else right = Math.max(left + MIN_CROP, Math.min(bRight, right + du));
  if (north) top = Math.min(bottom - MIN_CROP, Math.max(bounds.y, top + dv));
  else bottom = Math.max(top + MIN_CROP, Math.min(bBottom, bottom + dv));
  if (aspect !== null && aspect > 0) {
    let u = right - left;
    let v = (u * kx) / aspect / ky;
    const room = north ? bottom - bounds.y : bBottom - top;
    if (v > room) {
      v = room;
      u = (v * ky * aspect) / kx;
    }
    if (west) left = right - u;
    else right = left + u;
    if (north) top = bottom - v;
    else bottom = top + v;
  }
  return { x: left, y: top, w: right - left, h: bottom - top };
}
