// The curve editor's point arithmetic in curve units (0..1 on both axes, y up):
// picking, adding, dragging and removing points. Every function returns a new
// list and leaves the caller's alone.

import type { CurvePoint } from "../develop";

export type CurveChannel = "rgb" | "r" | "g" | "b";

export const CURVE_COLOURS: Readonly<Record<CurveChannel, string>> = {
  rgb: "#e4e4e7",
  r: "#e5484d",
  g: "#4cb05a",
  b: "#4a7fe0",
};

/** How near a press must come to a point to pick it, across and up or down. */
export const HIT_X = 0.05;
export const HIT_Y = 0.07;
/** Interior points keep at least this gap in x to their neighbours. */
export const MIN_GAP = 0.02;

const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A pointer position on screen in curve units, held to 0..1. */
export function toCurve(clientX: number, clientY: number, box: Box): CurvePoint {
  const w = box.width || 1;
  const h = box.height || 1;
  return [clamp01((clientX - box.left) / w), clamp01(1 - (clientY - box.top) / h)];
}

/** The first point near enough to the press, or -1. */
export function hitPoint(points: readonly CurvePoint[], at: CurvePoint): number {
  return points.findIndex((p) => Math.abs(p[0] - at[0]) < HIT_X && Math.abs(p[1] - at[1]) < HIT_Y);
}

/** The list with `at` inserted in x order (after any point of the same x) and where it landed. */
export function addPoint(points: readonly CurvePoint[], at: CurvePoint): { points: CurvePoint[]; index: number } {
  let index = points.length;
  for (let i = 0; i < points.length; i++) {
    if (points[i][0] > at[0]) {
      index = i;
      break;
    }
  }
  const next = points.map((p) => [p[0], p[1]] as CurvePoint);
  next.splice(index, 0, [at[0], at[1]]);
  return { points: next, index };
}

/**
 * The list with point `index` moved to the pointer: the ends keep x 0 and 1,
 * interior points stay MIN_GAP inside their neighbours, y is free in 0..1.
 */
export function dragPoint(points: readonly CurvePoint[], index: number, at: CurvePoint): CurvePoint[] {
  const last = points.length - 1;
  let x: number;
  if (index === 0) x = 0;
  else if (index === last) x = 1;
  else {
    const lo = points[index - 1][0] + MIN_GAP;
    const hi = points[index + 1][0] - MIN_GAP;
    x = Math.min(hi, Math.max(lo, at[0]));
  }
  return points.map((p, i) => (i === index ? [x, clamp01(at[1])] : [p[0], p[1]]));
}

/** The list without point `index`; null for an end point, which cannot be removed. */
export function removePoint(points: readonly CurvePoint[], index: number): CurvePoint[] | null {
  if (index <= 0 || index >= points.length - 1) return null;
  return points.filter((_, i) => i !== index).map((p) => [p[0], p[1]] as CurvePoint);
}

/** The point whose drawn circle (radius 5 and its 2-unit outline, in a `size`-unit box) is under the pointer, or -1. */
export function circleAt(points: readonly CurvePoint[], clientX: number, clientY: number, box: Box, size = 200): number {
  const ux = (clientX - box.left) * (size / (box.width || 1));
  const uy = (clientY - box.top) * (size / (box.height || 1));
  let best = -1;
  let bestD = 6;
  points.forEach((p, i) => {
    const d = Math.hypot(p[0] * size - ux, (1 - p[1]) * size - uy);
    if (d <= bestD) {
      best = i;
      bestD = d;
    }
  });
  return best;
}

/** The drawn curve: 64 samples of the engine's own curve, as a polyline in the 200-unit box. */
export function curvePolyline(samples: ArrayLike<number>, size = 200): string {
  const n = samples.length;
  const out: string[] = [];
  for (let t = 0; t < n; t++) {
    const x = (n > 1 ? t / (n - 1) : 0) * size;
    const y = (1 - samples[t]) * size;
    out.push(x.toFixed(1) + "," + y.toFixed(1));
  }
  return out.join(" ");
}
