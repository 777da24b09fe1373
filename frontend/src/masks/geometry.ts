// The mapping between the developed view and the picture, and the main-thread
// twins of the shader's mask arithmetic.

import { longK, maskUniform, quarterTurns, type DevelopSettings, type RefColour, type Shape, type ShapeUniform } from "../develop";

export { longK, maskUniform, quarterTurns, refOf } from "../develop";
export type { RefColour, ShapeUniform } from "../develop";

type Geometry = Pick<DevelopSettings, "crop" | "angle" | "rot" | "flipH" | "flipV">;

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
