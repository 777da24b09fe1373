// The sprite and scene-light caches, the sprite key and the pixel work of cutting
// an object out of a rendered picture.

import type { Rect } from "../develop";
import { matteKey } from "../masks";
import type { Matte } from "../masks";
import type { AddedObject, Sprite, Vec3 } from "../develop";

const SPRITES = 8;
const SCENES = 400;

const sprites = new Map<string, Sprite>();
const scenes = new Map<string, Vec3>();
let spriteStamp = 0;

function storeNewest<K, V>(map: Map<K, V>, key: K, value: V, limit: number): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > limit) map.delete(map.keys().next().value as K);
}

/** The placeholder for an object of which nothing could be cut out; never drawn. */
export const EMPTY_SPRITE: Readonly<Sprite> = Object.freeze({
  data: new Uint8Array(4),
  w: 1,
  h: 1,
  mean: [0.18, 0.18, 0.18] as Vec3,
  foot: 1,
  own: false,
  empty: true,
  stamp: 0,
});

export function spriteKey(o: Pick<AddedObject, "src" | "q">): string {
  return matteKey(o.src, o.q);
}

export function peekSprite(key: string): Sprite | undefined {
  return sprites.get(key);
}

/** Stores a copy of the sprite with a fresh stamp and returns that copy. */
export function setSprite(key: string, sprite: Sprite): Sprite {
  const copy: Sprite = { ...sprite, mean: [...sprite.mean] as Vec3, stamp: ++spriteStamp };
  storeNewest(sprites, key, copy, SPRITES);
  return copy;
}

export function peekScene(path: string): Vec3 | undefined {
  return scenes.get(path);
}

export function setScene(path: string, mean: Vec3): void {
  storeNewest(scenes, path, [mean[0], mean[1], mean[2]], SCENES);
}

const toLinear = (c: number) => {
  const v = c / 255;
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
};

/** The linear-light mean of sRGB pixels, optionally weighed by alpha; mid grey when nothing weighs. */
export function meanLight(rgba: Uint8Array | Uint8ClampedArray, byAlpha = false): Vec3 {
  let r = 0, g = 0, b = 0, wsum = 0;
  for (let i = 0; i + 3 < rgba.length; i += 4) {
    const w = byAlpha ? rgba[i + 3] / 255 : 1;
    if (w === 0) continue;
    r += toLinear(rgba[i]) * w;
    g += toLinear(rgba[i + 1]) * w;
    b += toLinear(rgba[i + 2]) * w;
    wsum += w;
  }
  return wsum > 0 ? [r / wsum, g / wsum, b / wsum] : [0.18, 0.18, 0.18];
}

/** The box of a matte's found area, grown by a margin; nothing when no value passes 96. */
export function matteBox(matte: Matte, margin = 0.04): Rect | undefined {
  const { w, h, data } = matte;
  let c0 = w, c1 = -1, r0 = h, r1 = -1;
  for (let r = 0; r < h; r++) {
    for (let c = 0; c < w; c++) {
      if (data[r * w + c] > 96) {
        if (c < c0) c0 = c;
        if (c > c1) c1 = c;
        if (r < r0) r0 = r;
        if (r > r1) r1 = r;
      }
    }
  }
  if (c1 < 0) return undefined;
  let x0 = c0 / w, x1 = (c1 + 1) / w, y0 = r0 / h, y1 = (r1 + 1) / h;
  const grow = margin * Math.max(x1 - x0, y1 - y0);
  const cl = (v: number) => Math.min(1, Math.max(0, v));
  x0 = cl(x0 - grow);
  x1 = cl(x1 + grow);
  y0 = cl(y0 - grow);
  y1 = cl(y1 + grow);
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

/** Writes the matte over the box into the pixels' alpha (2-pixel clear border) and returns the foot. */
export function cutPixels(rgba: Uint8Array | Uint8ClampedArray, w: number, h: number, matte: Matte, box: Rect): number {
  if (h === 0) return 1;
  let lastRow = -1;
  for (let j = 0; j < h; j++) {
    for (let i = 0; i < w; i++) {
      let a = 0;
      if (!(i < 2 || i >= w - 2 || j < 2 || j >= h - 2)) {
        const mx = Math.min(matte.w - 1, Math.max(0, (box.x + ((i + 0.5) / w) * box.w) * matte.w - 0.5));
        const my = Math.min(matte.h - 1, Math.max(0, (box.y + ((j + 0.5) / h) * box.h) * matte.h - 0.5));
        const x0 = Math.floor(mx), y0 = Math.floor(my);
        const x1 = Math.min(matte.w - 1, x0 + 1), y1 = Math.min(matte.h - 1, y0 + 1);
        const fx = mx - x0, fy = my - y0;
        const d = matte.data;
        const top = d[y0 * matte.w + x0] * (1 - fx) + d[y0 * matte.w + x1] * fx;
        const bot = d[y1 * matte.w + x0] * (1 - fx) + d[y1 * matte.w + x1] * fx;
        a = Math.round(top * (1 - fy) + bot * fy);
      }
      rgba[(j * w + i) * 4 + 3] = a;
      if (a > 127) lastRow = j;
    }
  }
  return lastRow < 0 ? 0 : (lastRow + 1) / h;
}
