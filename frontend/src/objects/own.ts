// Pictures that are already see-through around their subject are used as
// their own sprite, cropped to what is visible; no model runs for them.

import { isRawPath, loadBitmap, makeCanvas } from "../backend";
import { meanLight } from "./cache";
import type { Sprite } from "../develop";

export const SPRITE_EDGE = 2048;

/** Never read for transparency: these formats cannot carry it. */
const OPAQUE_EXTENSIONS = new Set(["jpg", "jpeg", "bmp"]);

export function mayHaveAlpha(path: string): boolean {
  if (isRawPath(path)) return false;
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  return dot < 0 || !OPAQUE_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

/** The scaled raster size of a picture: its longer side at most SPRITE_EDGE. */
export function ownRasterSize(width: number, height: number): { w: number; h: number } {
  const k = Math.min(1, SPRITE_EDGE / Math.max(width, height, 1));
  return { w: Math.max(1, Math.round(width * k)), h: Math.max(1, Math.round(height * k)) };
}

/**
 * The own-alpha sprite of a W × H RGBA raster: its pixels above alpha 24 with a
 * clear 2-pixel border, or nothing when fewer than 2 % of the pixels are
 * see-through (below 128) or nothing is visible.
 */
export function cropOwnAlpha(rgba: Uint8Array | Uint8ClampedArray, W: number, H: number): Sprite | undefined {
  let clear = 0;
  let c0 = W, c1 = -1, r0 = H, r1 = -1;
  for (let r = 0; r < H; r++) {
    for (let c = 0; c < W; c++) {
      const a = rgba[(r * W + c) * 4 + 3];
      if (a < 128) clear++;
      if (a > 24) {
        if (c < c0) c0 = c;
        if (c > c1) c1 = c;
        if (r < r0) r0 = r;
        if (r > r1) r1 = r;
      }
    }
  }
  if (c1 < 0 || clear < 0.02 * W * H) return undefined;
  const w = c1 - c0 + 5;
  const h = r1 - r0 + 5;
  const data = new Uint8Array(w * h * 4);
  let lastRow = -1;
  for (let r = r0; r <= r1; r++) {
    const from = (r * W + c0) * 4;
    data.set(rgba.subarray(from, from + (c1 - c0 + 1) * 4), ((r - r0 + 2) * w + 2) * 4);
    for (let c = c0; c <= c1; c++) if (rgba[(r * W + c) * 4 + 3] > 127) lastRow = r - r0 + 2;
  }
  return {
    data,
    w,
    h,
    mean: meanLight(data, true),
    foot: lastRow < 0 ? 0 : (lastRow + 1) / h,
    own: true,
    empty: false,
    stamp: 0,
  };
}

/** The picture's own sprite when it is see-through around its subject; nothing for an ordinary photo. */
export async function ownSprite(path: string): Promise<Sprite | undefined> {
  if (!mayHaveAlpha(path)) return undefined;
  const bitmap = await loadBitmap(path);
  let rgba: Uint8ClampedArray;
  let size: { w: number; h: number };
  try {
    size = ownRasterSize(bitmap.width, bitmap.height);
    const canvas = makeCanvas(size.w, size.h);
    const ctx = canvas.getContext("2d", { willReadFrequently: true }) as
      | CanvasRenderingContext2D
      | OffscreenCanvasRenderingContext2D
      | null;
    if (!ctx) throw new Error("This picture is too large to be drawn on this device.");
    ctx.drawImage(bitmap, 0, 0, size.w, size.h);
    rgba = ctx.getImageData(0, 0, size.w, size.h).data;
  } finally {
    bitmap.close();
  }
  return cropOwnAlpha(rgba, size.w, size.h);
}
