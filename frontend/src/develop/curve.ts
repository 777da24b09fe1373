// Tone curves: a monotone cubic through the control points, sampled evenly,
// and the 256-entry table the shader reads (channel curve first, then master).

import type { CurvePoint, Curves } from "./settings";

const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);

/** n samples at x = i / (n - 1) of the curve through `points` (the caller's list is not reordered). */
export function sampleCurve(points: readonly CurvePoint[], n = 256): Float32Array {
  const out = new Float32Array(n);
  const pts = points.map((p) => [Number(p[0]), Number(p[1])] as const).sort((a, b) => a[0] - b[0]);
  const m = pts.length;
  const at = (i: number) => (n > 1 ? i / (n - 1) : 0);
  if (m === 0) {
    for (let i = 0; i < n; i++) out[i] = at(i);
    return out;
  }
  if (m === 1) {
    out.fill(pts[0][1]);
    return out;
  }
  const h: number[] = [];
  const d: number[] = [];
  for (let k = 0; k < m - 1; k++) {
    h.push(Math.max(0.000001, pts[k + 1][0] - pts[k][0]));
    d.push((pts[k + 1][1] - pts[k][1]) / h[k]);
  }
  const t: number[] = new Array(m).fill(0);
  t[0] = d[0];
  t[m - 1] = d[m - 2];
  for (let k = 1; k < m - 1; k++) t[k] = d[k - 1] * d[k] <= 0 ? 0 : (d[k - 1] + d[k]) / 2;
  for (let k = 0; k < m - 1; k++) {
    if (d[k] === 0) {
      t[k] = 0;
      t[k + 1] = 0;
      continue;
    }
    const a = t[k] / d[k];
    const b = t[k + 1] / d[k];
    const s = a * a + b * b;
    if (s > 9) {
      const tau = 3 / Math.sqrt(s);
      t[k] = tau * a * d[k];
      t[k + 1] = tau * b * d[k];
    }
  }
  let k = 0;
  for (let i = 0; i < n; i++) {
    const x = at(i);
    if (x <= pts[0][0]) {
      out[i] = pts[0][1];
      continue;
    }
    if (x >= pts[m - 1][0]) {
      out[i] = pts[m - 1][1];
      continue;
    }
    while (k < m - 2 && x > pts[k + 1][0]) k++;
    const hk = h[k];
    const u = (x - pts[k][0]) / hk;
    const u2 = u * u;
    const u3 = u2 * u;
    const v =
      (2 * u3 - 3 * u2 + 1) * pts[k][1] +
      (u3 - 2 * u2 + u) * hk * t[k] +
      (-2 * u3 + 3 * u2) * pts[k + 1][1] +
      (u3 - u2) * hk * t[k + 1];
    out[i] = clamp01(v);
  }
  return out;
}

/** Linear reading of a sampled curve at p (clamped to 0..1). */
export function readCurve(s: Float32Array, p: number): number {
  const L = s.length;
  const q = clamp01(p) * (L - 1);
  const j = Math.floor(q);
  const f = q - j;
  return s[j] * (1 - f) + s[Math.min(L - 1, j + 1)] * f;
}

const toByte = (v: number) => Math.min(255, Math.max(0, Math.round(255 * v)));

/** The 256 × 1 RGBA table of a curve record; end points outside 0..1 are clamped, never wrapped. */
export function curveLut(curves: Curves): Uint8Array {
  const M = sampleCurve(curves.rgb);
  const ch = [sampleCurve(curves.r), sampleCurve(curves.g), sampleCurve(curves.b)];
  const lut = new Uint8Array(1024);
  for (let i = 0; i < 256; i++) {
    for (let c = 0; c < 3; c++) lut[i * 4 + c] = toByte(readCurve(M, ch[c][i]));
    lut[i * 4 + 3] = 255;
  }
  return lut;
}
