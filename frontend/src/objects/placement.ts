// Placed objects in numbers: size and outline, light matching against the
// photo, and the per-object values the develop shader draws with.

import { longK } from "../masks";
import type { AddedObject, ObjectUniform, Sprite, Vec3 } from "./types";

type Light = readonly [number, number, number];

/** Width and height of the placed object in long-edge units. */
export function objectSize(o: Pick<AddedObject, "size">, sw: number, sh: number): [number, number] {
  const m = Math.max(sw, sh, 1);
  return [(o.size * sw) / m, (o.size * sh) / m];
}

/** The four corners (top left, top right, bottom right, bottom left) in picture units. */
export function objectCorners(o: AddedObject, sw: number, sh: number, W: number, H: number): [number, number][] {
  const [w, h] = objectSize(o, sw, sh);
  const [kx, ky] = longK(W, H);
  const a = (o.angle * Math.PI) / 180;
  const c = Math.cos(a);
  const s = Math.sin(a);
  return ([[-1, -1], [1, -1], [1, 1], [-1, 1]] as const).map(([sx, sy]) => [
    o.x + ((sx * w) / 2 * c - (sy * h) / 2 * s) / kx,
    o.y + ((sx * w) / 2 * s + (sy * h) / 2 * c) / ky,
  ]);
}

const lumaOf = (c: Light) => Math.max(0.0001, 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Colour gains of an object: warmth and brightness, matched to the photo's light when both lights are known. */
export function matchGain(o: Pick<AddedObject, "match" | "warmth" | "exposure">, scene?: Light | null, mean?: Light | null): Vec3 {
  const m = clamp(o.match / 100, 0, 1);
  const t = o.warmth / 100;
  let g: Vec3 = [2 ** (0.3 * t), 1, 2 ** (-0.3 * t)];
  let s = 2 ** o.exposure / lumaOf(g);
  if (scene && mean && m > 0) {
    const Ls = lumaOf(scene);
    const Lo = lumaOf(mean);
    const cast = [0, 1, 2].map((k) => clamp(Math.max(scene[k], 0.0001) / Ls / (Math.max(mean[k], 0.0001) / Lo), 0.75, 1.33) ** m) as Vec3;
    const lc = lumaOf(cast);
    g = [(g[0] * cast[0]) / lc, (g[1] * cast[1]) / lc, (g[2] * cast[2]) / lc];
    s *= clamp(Ls / Lo, 0.5, 2) ** (0.7 * m);
  }
  return [g[0] * s, g[1] * s, g[2] * s];
}

/** One placed object as the shader draws it, on a W × H picture. */
export function objectUniform(o: AddedObject, sprite: Sprite, W: number, H: number, scene?: Light | null): ObjectUniform {
  const [kx, ky] = longK(W, H);
  const [w, h] = objectSize(o, sprite.w, sprite.h);
  const a = (o.angle * Math.PI) / 180;
  const U = [Math.cos(a), Math.sin(a)];
  const V = [-Math.sin(a), Math.cos(a)];
  const C = [o.x * kx, o.y * ky];
  const f = o.flip ? -1 : 1;
  const dot = (p: number[], q: number[]) => p[0] * q[0] + p[1] * q[1];
  const u: Vec3 = [(f * U[0]) / w, (f * U[1]) / w, 0.5 - (f * dot(U, C)) / w];
  const v: Vec3 = [V[0] / h, V[1] / h, 0.5 - dot(V, C) / h];

  const shadow = o.shadow;
  const th = (shadow.angle * Math.PI) / 180;
  const L = Math.max(0.05, shadow.length / 100);
  // The sine of a whole half turn is rounding noise whose sign depends on how the
  // angle was written (180 or −180): it counts as 0, so one direction gives one shadow.
  let st = Math.sin(th);
  if (Math.abs(st) < 1e-9) st = 0;
  if (Math.abs(st) < 0.2) st = st < 0 ? -0.2 : 0.2;
  const b = Math.cos(th) / st;
  const foot = sprite.foot;
  const F = [C[0] + V[0] * h * (foot - 0.5), C[1] + V[1] * h * (foot - 0.5)];
  const S = [U[0] - b * V[0], U[1] - b * V[1]];
  const k = 1 / (L * st * h);
  const su: Vec3 = [(f * S[0]) / w, (f * S[1]) / w, 0.5 - (f * dot(S, F)) / w];
  const sv: Vec3 = [-V[0] * k, -V[1] * k, foot + dot(V, F) * k];

  const D = Math.max(sprite.w, sprite.h, 1);
  const g = matchGain(o, scene, sprite.mean);
  return {
    u,
    v,
    su,
    sv,
    gain: [g[0], g[1], g[2], clamp(o.opacity / 100, 0, 1)],
    fx: [Math.max(0, 1 + o.saturation / 100), D / Math.max(o.size, 0.0001), (o.soften / 100) * 4, sprite.own ? 0 : (o.edge / 100) * 0.6],
    sh: [shadow.on ? (shadow.strength / 100) * 0.85 : 0, 0.5 + (shadow.soft / 100) * 5, foot, 1 / D],
  };
}

/** The object's own coordinates of the picture point (x, y) on a W × H picture. */
export function objectAt(uni: ObjectUniform, x: number, y: number, W: number, H: number): [number, number] {
  const [kx, ky] = longK(W, H);
  const P = [x * kx, y * ky];
  return [uni.u[0] * P[0] + uni.u[1] * P[1] + uni.u[2], uni.v[0] * P[0] + uni.v[1] * P[1] + uni.v[2]];
}
