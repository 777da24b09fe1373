// Coverage rasters laid over the loaded source: brush strokes painted
// incrementally, subject mattes resampled into the camera frame, the in-memory
// matte store and the key that names a matte in memory and on disk.

import { rasterSize, type Rect, type DevelopSettings } from "../develop";
import type { Matte } from "./types";
import type { PromptSet, Raster, Stroke } from "../develop";

const RASTER_CACHE = 12;
const MATTE_STORE = 24;

const matteStore = new Map<string, Matte>();
let matteStamp = 0;
const rasterCache = new Map<string, Raster>();
let rasterVersion = 0;

export { rasterSize };

const num = (v: number) => String(v);
const frameText = (f: Rect) => [f.x, f.y, f.w, f.h].map(num).join(",");

function touch(key: string, r: Raster): Raster {
  rasterCache.delete(key);
  rasterCache.set(key, r);
  while (rasterCache.size > RASTER_CACHE) rasterCache.delete(rasterCache.keys().next().value as string);
  return r;
}

/** Round to nearest, halves upwards. */
const roundHalfUp = (v: number) => Math.floor(v + 0.5);

function stampSegment(
  data: Uint8Array, W: number, H: number,
  x0: number, y0: number, x1: number, y1: number,
  r: number, feather: number, flow: number, erase: boolean,
): void {
  const core = Math.max(0, Math.min(r * (1 - feather), r - 1));
  const fall = Math.max(r - core, 0.000001);
  const cx0 = Math.max(0, Math.floor(Math.min(x0, x1) - r));
  const cx1 = Math.min(W - 1, Math.ceil(Math.max(x0, x1) + r));
  const cy0 = Math.max(0, Math.floor(Math.min(y0, y1) - r));
  const cy1 = Math.min(H - 1, Math.ceil(Math.max(y0, y1) + r));
  const dx = x1 - x0;
  const dy = y1 - y0;
  const len2 = dx * dx + dy * dy;
  for (let row = cy0; row <= cy1; row++) {
    for (let col = cx0; col <= cx1; col++) {
      const px = col + 0.5;
      const py = row + 0.5;
      let t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
      t = Math.max(0, Math.min(1, t));
      const d = Math.hypot(px - (x0 + t * dx), py - (y0 + t * dy));
      if (d >= r) continue;
      let s = 1;
      if (d > core) {
        const e = 1 - (d - core) / fall;
        s = e * e * (3 - 2 * e);
      }
      s *= flow;
      const i = row * W + col;
      if (erase) data[i] = Math.min(data[i], roundHalfUp(255 * (1 - s)));
      else data[i] = Math.max(data[i], roundHalfUp(255 * s));
    }
  }
}

/** Paints strokes (picture coordinates, sizes in long edges of the picture) into a W × H raster. */
export function paintStrokes(
  data: Uint8Array, W: number, H: number, strokes: readonly Stroke[], frame: Rect, fromStroke = 0, fromPoint = 0,
): void {
  const L = Math.max(frame.w * W, frame.h * H);
  for (let si = Math.max(0, fromStroke); si < strokes.length; si++) {
    const st = strokes[si];
    const pts = Array.isArray(st.pts) ? st.pts : [];
    const n = Math.floor(pts.length / 2);
    if (n === 0) continue;
    const r = Math.max(0.5, st.size * L);
    const px = (k: number) => (frame.x + pts[2 * k] * frame.w) * W;
    const py = (k: number) => (frame.y + pts[2 * k + 1] * frame.h) * H;
    const first = si === fromStroke ? Math.max(0, Math.min(fromPoint, n - 1)) : 0;
    if (n === 1 || first === n - 1) {
      stampSegment(data, W, H, px(n - 1), py(n - 1), px(n - 1), py(n - 1), r, st.feather, st.flow, Boolean(st.erase));
      continue;
    }
    for (let k = first; k < n - 1; k++) {
      stampSegment(data, W, H, px(k), py(k), px(k + 1), py(k + 1), r, st.feather, st.flow, Boolean(st.erase));
    }
  }
}

/** The identity of a stroke over its first n coordinates. */
function strokeMark(st: Stroke, n = st.pts.length): string {
  const p = st.pts;
  const first = n >= 2 ? `${num(p[0])},${num(p[1])}` : "";
  const last = n >= 2 ? `${num(p[n - 2])},${num(p[n - 1])}` : "";
  return [num(st.size), num(st.feather), num(st.flow), st.erase ? "true" : "false", String(n), first, last].join("|");
}

const markCount = (mark: string) => Number(mark.split("|")[4]);

/** The strokes as painted: a stroke without a list of points has none. */
const strokeList = (strokes: readonly Stroke[]): Stroke[] =>
  (Array.isArray(strokes) ? strokes : []).map((s) => ({ ...s, pts: Array.isArray(s.pts) ? s.pts : [] }));

/**
 * A brush layer's coverage painted whole, as `brushRaster` paints it, for a
 * source of srcW × srcH. Pure, so it may run away from the page (a worker
 * paints thumbnails' brushes and the page keeps them with `keepBrushRaster`).
 */
export function paintBrush(strokes: readonly Stroke[], frame: Rect, srcW: number, srcH: number): Uint8Array {
  const { w: W, h: H } = rasterSize(srcW, srcH);
  const data = new Uint8Array(W * H);
  paintStrokes(data, W, H, strokeList(strokes), frame);
  return data;
}

const brushKey = (id: string, W: number, H: number, frame: Rect) => `${id}|${W}x${H}|${frameText(frame)}`;

/**
 * Keeps `data`, painted by `paintBrush` from these very strokes, as the brush
 * raster of the layer id, so that `brushRaster` answers it without painting.
 */
export function keepBrushRaster(id: string, strokes: readonly Stroke[], frame: Rect, srcW: number, srcH: number, data: Uint8Array): Raster {
  const { w: W, h: H } = rasterSize(srcW, srcH);
  if (data.length !== W * H) throw new Error(`a brush raster of ${W} × ${H} cannot hold ${data.length} values`);
  const r: Raster = { data, w: W, h: H, version: ++rasterVersion, marks: strokeList(strokes).map((s) => strokeMark(s)) };
  return touch(brushKey(id, W, H, frame), r);
}

/** The brush raster of a layer id, painted up to date with only the strokes appended since last time. */
export function brushRaster(id: string, strokes: readonly Stroke[], frame: Rect, srcW: number, srcH: number): Raster {
  const { w: W, h: H } = rasterSize(srcW, srcH);
  const key = brushKey(id, W, H, frame);
  const list = strokeList(strokes);
  const r = touch(key, rasterCache.get(key) ?? { data: new Uint8Array(W * H), w: W, h: H, version: 0, marks: [] });
  const u = r.marks.length;
  const last = u > 0 ? r.marks[u - 1] : "";
  const n = u > 0 ? markCount(last) : 0;
  let prefix = list.length >= u;
  for (let i = 0; prefix && i < u - 1; i++) prefix = strokeMark(list[i]) === r.marks[i];
  if (prefix && u > 0) prefix = list[u - 1].pts.length >= n && strokeMark(list[u - 1], n) === last;
  if (prefix && list.length === u && (u === 0 || strokeMark(list[u - 1]) === last)) return r;
  if (prefix) {
    if (u === 0) paintStrokes(r.data, W, H, list, frame);
    else paintStrokes(r.data, W, H, list, frame, u - 1, Math.max(0, n / 2 - 1));
  } else {
    r.data.fill(0);
    paintStrokes(r.data, W, H, list, frame);
  }
  r.marks = list.map((s) => strokeMark(s));
  r.version = ++rasterVersion;
  return r;
}

/** A matte fitted bilinearly into the camera frame of a W × H raster (0 outside the frame). */
export function resampleMatte(matte: Matte, frame: Rect, W: number, H: number): Uint8Array {
  const out = new Uint8Array(W * H);
  const { w, h, data } = matte;
  for (let r = 0; r < H; r++) {
    const v = ((r + 0.5) / H - frame.y) / frame.h;
    if (!(v >= 0 && v <= 1)) continue;
    const sy = Math.min(h - 1, Math.max(0, v * h - 0.5));
    const y0 = Math.floor(sy);
    const y1 = Math.min(h - 1, y0 + 1);
    const fy = sy - y0;
    for (let c = 0; c < W; c++) {
      const u = ((c + 0.5) / W - frame.x) / frame.w;
      if (!(u >= 0 && u <= 1)) continue;
      const sx = Math.min(w - 1, Math.max(0, u * w - 0.5));
      const x0 = Math.floor(sx);
      const x1 = Math.min(w - 1, x0 + 1);
      const fx = sx - x0;
      const top = data[y0 * w + x0] * (1 - fx) + data[y0 * w + x1] * fx;
      const bot = data[y1 * w + x0] * (1 - fx) + data[y1 * w + x1] * fx;
      out[r * W + c] = Math.round(top * (1 - fy) + bot * fy);
    }
  }
  return out;
}

/** The subject raster of a matte key; all zero with version 0 while no matte is stored. */
export function subjectRaster(key: string, frame: Rect, srcW: number, srcH: number): Raster {
  const { w: W, h: H } = rasterSize(srcW, srcH);
  const matte = matteStore.get(key);
  const stamp = matte ? String(matte.stamp) : "0";
  const rkey = `subject:${key}|${W}x${H}|${frameText(frame)}`;
  const held = rasterCache.get(rkey);
  if (held && held.marks.length === 1 && held.marks[0] === stamp) return touch(rkey, held);
  const r: Raster = {
    data: matte ? resampleMatte(matte, frame, W, H) : new Uint8Array(W * H),
    w: W,
    h: H,
    version: matte ? ++rasterVersion : 0,
    marks: [stamp],
  };
  return touch(rkey, r);
}

/**
 * Shortest round-trip decimal text of a prompt number, without an exponent.
 * The number is written as it is: the key must tell apart any two prompts
 * that differ, and the editing code has already rounded what it stores.
 */
export function promptNumber(v: number): string {
  const x = Number(v);
  if (x === 0) return "0";
  const s = String(x);
  const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(s);
  if (!m) return s;
  // String() switched to exponent form: move the point by hand over the same digits.
  const digits = m[2] + (m[3] ?? "");
  const exp = Number(m[4]);
  const body = exp < 0 ? "0." + "0".repeat(-exp - 1) + digits : digits + "0".repeat(exp - digits.length + 1);
  return m[1] + body;
}

function fnv1aHex(text: string, seed: number, reverse = false): string {
  let h = seed >>> 0;
  const n = text.length;
  for (let i = 0; i < n; i++) {
    const c = text.charCodeAt(reverse ? n - 1 - i : i);
    h = Math.imul(h ^ c, 16777619) >>> 0;
  }
  return h.toString(16).padStart(8, "0");
}

/** The 24-hex-digit key of a photo's matte for a prompt set; it names matte files across runs. */
export function matteKey(path: string, prompts: Pick<PromptSet, "auto" | "points">): string {
  const pts = Array.isArray(prompts.points) ? prompts.points : [];
  const text = `4|${path}|${prompts.auto === true ? "auto" : pts.map(promptNumber).join(",")}`;
  return fnv1aHex(text, 2166136261) + fnv1aHex(text, 40389) + fnv1aHex(text, 7919, true);
}

export function peekMatte(key: string): Matte | undefined {
  return matteStore.get(key);
}

export function setMatte(key: string, data: Uint8Array, w: number, h: number): Matte {
  const m: Matte = { data, w, h, stamp: ++matteStamp };
  matteStore.delete(key);
  matteStore.set(key, m);
  while (matteStore.size > MATTE_STORE) matteStore.delete(matteStore.keys().next().value as string);
  return m;
}

/** The prompt sets whose mattes the settings need: the backdrop, then every subject part. */
export function subjectsOf(settings: DevelopSettings): PromptSet[] {
  const out: PromptSet[] = [];
  if (settings.backdrop?.on) out.push(settings.backdrop);
  for (const m of settings.masks ?? []) {
    for (const p of m.parts ?? []) if (p?.shape?.type === "subject") out.push(p.shape);
  }
  return out;
}
