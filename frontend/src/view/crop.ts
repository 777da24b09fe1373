// Crop arithmetic: the rectangle a drag of the crop overlay makes (the aspect
// presets live with the crop section of the develop panel).
// Crops are in units of the oriented, straightened picture; see CropOverlay.

import type { Rect } from "../develop";

/** Smallest crop side, in crop units. */
export const MIN_CROP = 0.04;

export type CropMode = "move" | "nw" | "ne" | "sw" | "se";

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
