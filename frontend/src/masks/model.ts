// Making and changing masks: the shape defaults, the naming rule, the limits
// and the copy-on-write operations on a photo's list of masks.

import { ADJ_KEYS, MAX_MASKS, MAX_PARTS, zeroAdj } from "../develop";
import type { DevelopSettings } from "../develop";
import { longK, viewToPic } from "./geometry";
import type { Mask, MaskAdjust, MaskPart, PartMode, Shape } from "../develop";

export type ShapeType = Shape["type"];

export const SHAPE_NAME: Readonly<Record<ShapeType, string>> = {
  linear: "Linear gradient",
  radial: "Radial gradient",
  brush: "Brush",
  luma: "Luminance range",
  colour: "Colour range",
  subject: "Subject",
};

export const MAX_BRUSH_PARTS = 8;
export { MAX_MASKS, MAX_PARTS };

type Geometry = Pick<DevelopSettings, "crop" | "angle" | "rot" | "flipH" | "flipV">;

/** Rounded to the nearest multiple of 0.00001, halves upwards. */
export function round5(v: number): number {
  const r = Math.floor(v * 100000 + 0.5) / 100000;
  return Object.is(r, -0) ? 0 : r;
}

/** The picture size that shapes are placed on: the recorded one, or 3 × 2 when there is none. */
export function pictureSize(photo: { width?: number; height?: number }): [number, number] {
  const w = photo.width ?? 0;
  const h = photo.height ?? 0;
  return w > 0 && h > 0 ? [w, h] : [3, 2];
}

/** A fresh shape of the kind with its defaults, placed at fixed points of the current view. */
export function newShape(type: ShapeType, settings: Geometry, W: number, H: number): Shape {
  switch (type) {
    case "linear": {
      const [x0, y0] = viewToPic(0.5, 0.2, settings, W, H);
      const [x1, y1] = viewToPic(0.5, 0.55, settings, W, H);
      return { type, x0: round5(x0), y0: round5(y0), x1: round5(x1), y1: round5(y1) };
    }
    case "radial": {
      const [kx, ky] = longK(W, H);
      const [cx, cy] = viewToPic(0.5, 0.5, settings, W, H);
      const [ax, ay] = viewToPic(0.8, 0.5, settings, W, H);
      const [bx, by] = viewToPic(0.5, 0.8, settings, W, H);
      const a = [(ax - cx) * kx, (ay - cy) * ky];
      const b = [(bx - cx) * kx, (by - cy) * ky];
      return {
        type,
        cx: round5(cx),
        cy: round5(cy),
        rx: round5(Math.hypot(a[0], a[1])),
        ry: round5(Math.hypot(b[0], b[1])),
        angle: Math.round((Math.atan2(a[1], a[0]) * 180) / Math.PI) + 0,
        feather: 0.5,
      };
    }
    case "brush":
      return { type, strokes: [] };
    case "luma":
      return { type, lo: 0.6, hi: 1, feather: 0.4 };
    case "colour":
      return { type, hue: 210, range: 25, feather: 0.4 };
    case "subject":
      return { type, auto: true, points: [] };
  }
}

/** The name a new mask of the kind gets: counted over the masks whose first part is of that kind. */
export function maskName(type: ShapeType, masks: readonly Mask[]): string {
  const n = 1 + masks.filter((m) => m.parts[0]?.shape.type === type).length;
  return `${SHAPE_NAME[type]} ${n}`;
}

function uuid(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  // A version 4 form from Math.random where the page has no crypto.randomUUID.
  const hex = "0123456789abcdef";
  let s = "";
  for (let i = 0; i < 36; i++) {
    if (i === 8 || i === 13 || i === 18 || i === 23) s += "-";
    else if (i === 14) s += "4";
    else if (i === 19) s += hex[8 + Math.floor(Math.random() * 4)];
    else s += hex[Math.floor(Math.random() * 16)];
  }
  return s;
}

export function newMask(type: ShapeType, settings: Geometry, W: number, H: number, masks: readonly Mask[]): Mask {
  return {
    id: uuid(),
    name: maskName(type, masks),
    on: true,
    invert: false,
    amount: 100,
    parts: [{ mode: "add", shape: newShape(type, settings, W, H) }],
    adj: zeroAdj(),
  };
}

/** True when the mask changes nothing: off, amount 0, or every slider at 0. */
export function maskIdle(mask: Mask): boolean {
  if (!mask.on || mask.amount === 0) return true;
  // Only the fourteen sliders count: a stored record may carry other keys the engine never reads.
  const adj = mask.adj as MaskAdjust;
  return ADJ_KEYS.every((k) => adj[k] === 0);
}

export interface MaskLimits {
  masksFull: boolean;
  partsFull: boolean;
  brushFull: boolean;
}

export function maskLimits(masks: readonly Mask[]): MaskLimits {
  let parts = 0;
  let brush = 0;
  for (const m of masks) {
    for (const p of m.parts) {
      parts++;
      if (p.shape.type === "brush") brush++;
    }
  }
  return { masksFull: masks.length >= MAX_MASKS, partsFull: parts >= MAX_PARTS, brushFull: brush >= MAX_BRUSH_PARTS };
}

/** Whether a button that adds a new mask (newMask true) or a new part of the kind is disabled. */
export function toolDisabled(limits: MaskLimits, type: ShapeType, newMask: boolean): boolean {
  return (newMask && limits.masksFull) || limits.partsFull || (type === "brush" && limits.brushFull);
}

/** A copy of the list with one mask replaced by the result of `change`. */
export function updateMask(masks: readonly Mask[], id: string, change: (m: Mask) => Mask): Mask[] {
  return masks.map((m) => (m.id === id ? change(m) : m));
}

/** A copy of the list in which one part of one mask has the new shape. */
export function setPartShape(masks: readonly Mask[], id: string, part: number, shape: Shape): Mask[] {
  return updateMask(masks, id, (m) => ({
    ...m,
    parts: m.parts.map((p, i) => (i === part ? { ...p, shape } : p)),
  }));
}

export function setPartMode(masks: readonly Mask[], id: string, part: number, mode: PartMode): Mask[] {
  if (part === 0) return [...masks];
  return updateMask(masks, id, (m) => ({
    ...m,
    parts: m.parts.map((p, i) => (i === part ? { ...p, mode } : p)),
  }));
}

export function addPart(masks: readonly Mask[], id: string, part: MaskPart): Mask[] {
  return updateMask(masks, id, (m) => ({ ...m, parts: [...m.parts, part] }));
}

/** Drops a part (never the only one); whatever comes first afterwards adds. */
export function removePart(masks: readonly Mask[], id: string, index: number): Mask[] {
  return updateMask(masks, id, (m) => {
    if (m.parts.length <= 1 || index < 0 || index >= m.parts.length) return m;
    const parts = m.parts.filter((_, i) => i !== index);
    parts[0] = { ...parts[0], mode: "add" };
    return { ...m, parts };
  });
}

/** The selected part index after removing part `removed` while `selected` was selected. */
export function partAfterRemoval(selected: number, removed: number, newCount: number): number {
  return Math.max(0, Math.min(selected > removed ? selected - 1 : selected, newCount - 1));
}

/** The selected mask and the index of its selected part, or nothing when the tool names no mask of the list. */
export function selectedPart(
  masks: readonly Mask[],
  tool: { id: string | null; part: number },
): { mask: Mask; index: number; part: MaskPart | undefined } | null {
  const mask = tool.id === null ? undefined : masks.find((m) => m.id === tool.id);
  if (!mask) return null;
  const index = Math.max(0, Math.min(tool.part, mask.parts.length - 1));
  return { mask, index, part: mask.parts[index] };
}
