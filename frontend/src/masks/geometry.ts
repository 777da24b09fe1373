// The mapping between the developed view and the picture, and the main-thread
// twins of the shader's mask arithmetic.

import type { DevelopSettings } from "../develop";
import type { Shape } from "./types";

/** A mask shape in the numbers the shader reads. */
export interface ShapeUniform {
  type: number;
  a: [number, number, number, number];
  b: [number, number, number, number];
}

/** Luminance 0..1, hue in degrees 0..360 and saturation 0..1 of a colour. */
export interface RefColour {
  luma: number;
  hue: number;
  sat: number;
}

type Geometry = Pick<DevelopSettings, "crop" | "angle" | "rot" | "flipH" | "flipV">;

/** Quarter turns reduced to 0..3 (negative counts included). */
export const quarterTurns = (rot: number): number => (((Math.trunc(rot) % 4) + 4) % 4);

/** Factors from picture units to long-edge units. */
export function longK(w: number, h: number): [number, number] {
  const L = Math.max(w, h, 1);
  return [w / L, h / L];
}

/** The largest scale at which an oriented W' × H' frame turned by the angle fits inside itself. */
export function fitFactor(Wo: number, Ho: number, c: number, s: number): number {
  const ac = Math.abs(c);
  const as = Math.abs(s);
  return Math.min(Wo / (Wo * ac + Ho * as), Ho / (Wo * as + Ho * ac));
}

function oriented(settings: Geometry, W: number, H: number) {
  const r = quarterTurns(settings.rot);
  const [Wo, Ho] = r % 2 === 1 ? [H, W] : [W, H];
  const th = (settings.angle * Math.PI) / 180;
  const c = Math.cos(th);
  const s = Math.sin(th);
  return { r, Wo, Ho, c, s, fit: fitFactor(Wo, Ho, c, s) };
}

/** The picture position under the view position (x, y). */
export function viewToPic(x: number, y: number, settings: Geometry, W: number, H: number): [number, number] {
  const { r, Wo, Ho, c, s, fit } = oriented(settings, W, H);
  const crop = settings.crop;
  const dx = (crop.x + x * crop.w - 0.5) * Wo * fit;
  const dy = (crop.y + y * crop.h - 0.5) * Ho * fit;
  let m = 0.5 + (c * dx - s * dy) / Wo;
  let n = 0.5 + (s * dx + c * dy) / Ho;
  if (settings.flipH) m = 1 - m;
  if (settings.flipV) n = 1 - n;
  switch (r) {
    case 1:
      return [n, 1 - m];
    case 2:
      return [1 - m, 1 - n];
    case 3:
      return [1 - n, m];
    default:
      return [m, n];
  }
}

/** The view position of a picture position: the inverse of `viewToPic`. */
export function picToView(px: number, py: number, settings: Geometry, W: number, H: number): [number, number] {
  const { r, Wo, Ho, c, s, fit } = oriented(settings, W, H);
  let m: number;
  let n: number;
  switch (r) {
    case 1:
      [m, n] = [1 - py, px];
      break;
    case 2:
      [m, n] = [1 - px, 1 - py];
      break;
    case 3:
      [m, n] = [py, 1 - px];
      break;
    default:
      [m, n] = [px, py];
  }
  if (settings.flipH) m = 1 - m;
  if (settings.flipV) n = 1 - n;
  const e = (m - 0.5) * Wo;
  const f = (n - 0.5) * Ho;
  const g = c * e + s * f;
  const k = -s * e + c * f;
  const crop = settings.crop;
  return [(g / (Wo * fit) + 0.5 - crop.x) / crop.w, (k / (Ho * fit) + 0.5 - crop.y) / crop.h];
}

const hueMod = (h: number) => (((h % 360) + 360) % 360);

/** A shape's shader numbers on a W × H picture. */
export function maskUniform(shape: Shape, W: number, H: number): ShapeUniform {
  const [kx, ky] = longK(W, H);
  switch (shape.type) {
    case "linear":
      return { type: 0, a: [shape.x0 * kx, shape.y0 * ky, shape.x1 * kx, shape.y1 * ky], b: [0, 0, 0, 0] };
    case "radial": {
      const phi = (shape.angle * Math.PI) / 180;
      return {
        type: 1,
        a: [shape.cx * kx, shape.cy * ky, Math.max(shape.rx, 0.0001), Math.max(shape.ry, 0.0001)],
        b: [Math.cos(phi), Math.sin(phi), Math.min(1, Math.max(0.004, shape.feather)), 0],
      };
    }
    case "luma":
      return {
        type: 3,
        a: [Math.min(shape.lo, shape.hi), Math.max(shape.lo, shape.hi), Math.max(0.002, shape.feather * 0.25), 0],
        b: [0, 0, 0, 0],
      };
    case "colour":
      return {
        type: 4,
        a: [hueMod(shape.hue) / 360, Math.max(1, shape.range) / 360, Math.max(0.002, (shape.feather * 60) / 360), 0],
        b: [0, 0, 0, 0],
      };
    default:
      return { type: 2, a: [0, 0, 0, 0], b: [0, 0, 0, 0] };
  }
}

/** Luminance, hue and saturation of a colour with channels in 0..1. */
export function refOf(r: number, g: number, b: number): RefColour {
  const mx = Math.max(r, g, b);
  const d = mx - Math.min(r, g, b);
  let sector = 0;
  if (d >= 1e-9) {
    if (mx === r) sector = (((g - b) / d + 6) % 6);
    else if (mx === g) sector = (b - r) / d + 2;
    else sector = (r - g) / d + 4;
  }
  const luma = Math.min(1, Math.max(0, 0.2126 * r + 0.7152 * g + 0.0722 * b));
  return { luma, hue: sector * 60, sat: mx > 0 ? d / mx : 0 };
}

/** An accumulated mask weight combined with one part's weight. */
export function combine(w: number, p: number, mode: string): number {
  if (mode === "subtract") return w * (1 - p);
  if (mode === "intersect") return w * p;
  return Math.max(w, p);
}

export function smoothstep(e0: number, e1: number, v: number): number {
  const t = Math.min(1, Math.max(0, (v - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
}

/** The numbers of a `ShapeUniform` at a position in long-edge units; range types need `ref`. */
export function uniformWeight(u: ShapeUniform, X: number, Y: number, ref?: RefColour): number {
  const [a0, a1, a2, a3] = u.a;
  const [b0, b1, b2] = u.b;
  switch (u.type) {
    case 0: {
      const Dx = a2 - a0;
      const Dy = a3 - a1;
      const t = ((X - a0) * Dx + (Y - a1) * Dy) / Math.max(Dx * Dx + Dy * Dy, 1e-9);
      return 1 - smoothstep(0, 1, t);
    }
    case 1: {
      const ex = X - a0;
      const ey = Y - a1;
      const qx = (ex * b0 + ey * b1) / a2;
      const qy = (-ex * b1 + ey * b0) / a3;
      return 1 - smoothstep(1 - b2, 1, Math.hypot(qx, qy));
    }
    case 3:
      if (!ref) return 0;
      return smoothstep(a0 - a2, a0, ref.luma) * (1 - smoothstep(a1, a1 + a2, ref.luma));
    case 4: {
      if (!ref) return 0;
      let e = Math.abs(ref.hue / 360 - a0);
      e = Math.min(e, 1 - e);
      return (1 - smoothstep(a1, a1 + a2, e)) * smoothstep(0.04, 0.14, ref.sat);
    }
    default:
      return 0;
  }
}

/** How strongly a shape selects the picture position (x, y). */
export function shapeWeight(shape: Shape, x: number, y: number, W: number, H: number, ref?: RefColour): number {
  const [kx, ky] = longK(W, H);
  return uniformWeight(maskUniform(shape, W, H), x * kx, y * ky, ref);
}
