// A main-processor twin of the develop shader's per-pixel arithmetic, for
// checking rendered numbers. It develops one pixel whose neighbourhood is flat
// (every blur equals the pixel itself), so detail stages add nothing and noise
// reduction leaves the colour as it is.

import { ADJ_KEYS, BAND_HUES, curveLut, gradeTint, type DevelopSettings } from "../develop";

export type Rgb = [number, number, number];

const LUMA: Rgb = [0.2126, 0.7152, 0.0722];
const luma = (c: readonly number[]) => c[0] * LUMA[0] + c[1] * LUMA[1] + c[2] * LUMA[2];
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const smoothstep = (e0: number, e1: number, v: number) => {
  const t = clamp((v - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
};
const mix3 = (a: readonly number[], b: readonly number[], t: number): Rgb => [
  a[0] + (b[0] - a[0]) * t,
  a[1] + (b[1] - a[1]) * t,
  a[2] + (b[2] - a[2]) * t,
];
const grey = (l: number): Rgb => [l, l, l];
const fract = (v: number) => v - Math.floor(v);

/** The fourteen effective slider values (mask sums added to the photo's own). */
export interface Effective {
  exposure: number; contrast: number; highlights: number; shadows: number; whites: number; blacks: number;
  temp: number; tint: number; saturation: number; texture: number; clarity: number; dehaze: number;
  sharpen: number; noise: number;
}

/** The photo's sliders plus mask additions (exposure in stops, the rest / 100). */
export function effective(s: DevelopSettings, add: readonly number[] = []): Effective {
  const a = (k: (typeof ADJ_KEYS)[number]) => Number(add[ADJ_KEYS.indexOf(k)] ?? 0);
  return {
    exposure: s.exposure + a("exposure"),
    contrast: s.contrast / 100 + a("contrast"),
    highlights: s.highlights / 100 + a("highlights"),
    shadows: s.shadows / 100 + a("shadows"),
    whites: s.whites / 100 + a("whites"),
    blacks: s.blacks / 100 + a("blacks"),
    temp: s.temp / 100 + a("temp"),
    tint: s.tint / 100 + a("tint"),
    saturation: Math.max(s.saturation / 100 + a("saturation"), -1),
    texture: s.texture / 100 + a("texture"),
    clarity: s.clarity / 100 + a("clarity"),
    dehaze: s.dehaze / 100 + a("dehaze"),
    sharpen: Math.max(s.sharpen / 100 + a("sharpen"), 0),
    noise: clamp(s.noise / 100 + a("noise"), 0, 1),
  };
}

/** White-balance gains: luminance-neutral. */
export function wbGains(temp: number, tint: number): Rgb {
  const wb: Rgb = [2 ** (0.45 * temp - 0.12 * tint), 2 ** (-0.3 * tint), 2 ** (-0.45 * temp - 0.12 * tint)];
  const l = luma(wb);
  return [wb[0] / l, wb[1] / l, wb[2] / l];
}

/** Stage 7: white balance and exposure in linear light, then the camera look or a 2.2 gamma. */
export function baseOf(lin: readonly number[], e: Pick<Effective, "temp" | "tint" | "exposure">, cameraLook: boolean): Rgb {
  const wb = wbGains(e.temp, e.tint);
  const k = 2 ** e.exposure;
  const l = [0, 1, 2].map((i) => Math.max(lin[i] * wb[i] * k, 0));
  if (cameraLook) {
    const v = l.map((x) => {
      const t = (3.9 * x) ** 1.62;
      return Math.min((1.08 * t) / (1 + t), 1) ** (1 / 2.2);
    });
    const L = luma(v);
    return v.map((x) => Math.max(L + (x - L) * 1.13, 0)) as Rgb;
  }
  return l.map((x) => x ** (1 / 2.2)) as Rgb;
}

export function sCurve(x: number, k: number): number {
  x = clamp(x, 0, 1);
  return x < 0.5 ? 0.5 * (2 * x) ** k : 1 - 0.5 * (2 * (1 - x)) ** k;
}

/** Hue in turns, saturation and value. */
export function rgb2hsv(c: readonly number[]): Rgb {
  const mx = Math.max(c[0], c[1], c[2]);
  const mn = Math.min(c[0], c[1], c[2]);
  const d = mx - mn;
  const den = 6 * d + 1e-10;
  let h: number;
  if (mx === c[0]) h = (c[1] - c[2]) / den;
  else if (mx === c[1]) h = 1 / 3 + (c[2] - c[0]) / den;
  else h = 2 / 3 + (c[0] - c[1]) / den;
  return [fract(h), d / (mx + 1e-10), mx];
}

export function hsv2rgb(h: number, s: number, v: number): Rgb {
  return [1, 2 / 3, 1 / 3].map((o) => {
    const p = Math.abs(fract(h + o) * 6 - 3);
    return v * (1 + (clamp(p - 1, 0, 1) - 1) * s);
  }) as Rgb;
}

export function hash(x: number, y: number): number {
  let p = [fract(x * 0.1031), fract(y * 0.1031), fract(x * 0.1031)];
  const d = p[0] * (p[1] + 33.33) + p[1] * (p[2] + 33.33) + p[2] * (p[0] + 33.33);
  p = p.map((v) => v + d);
  return fract((p[0] + p[1]) * p[2]);
}

export function srgbEncode(o: number): number {
  return o < 0.0031308 ? 12.92 * o : 1.055 * o ** (1 / 2.4) - 0.055;
}

export function srgbDecode(v: number): number {
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}

export interface TwinOptions {
  /** Sensor data drawn with the camera look. */
  cameraLook: boolean;
  /** Mask additions per `ADJ_KEYS`, already weighted. */
  add?: readonly number[];
  /** View position 0..1 (vignette). */
  uv?: [number, number];
  /** Window position of the pixel centre (grain). */
  frag?: [number, number];
  /** Output width / height. */
  outAspect?: number;
}

/** The encoded output (0..1 per channel) of one pixel of linear colour `lin` in a flat neighbourhood. */
export function developPixel(s: DevelopSettings, lin: readonly number[], opt: TwinOptions): Rgb {
  const e = effective(s, opt.add);
  let v = baseOf(lin, e, opt.cameraLook);
  const L = luma(v);
  const Lwide = L;
  // Stage 9.
  const m = clamp(L + (Lwide - L) * 0.7, 0, 1);
  const g = 2 ** (e.shadows * 1.3 * (1 - m) ** 3 + e.highlights * 0.9 * m ** 3);
  const Lc = clamp(L, 0, 1);
  v = v.map((x) => x * g * (1 + e.whites * 0.35 * Lc) + e.blacks * 0.12 * (1 - Lc) ** 3) as Rgb;
  // Stage 10.
  if (e.dehaze !== 0) {
    const veil = e.dehaze * 0.22 * (1 + (Lwide - 1) * 0.5);
    v = v.map((x) => (x - veil) / Math.max(1 - 1.15 * veil, 0.2)) as Rgb;
  }
  // Stage 11.
  const k = 2 ** (1.1 * e.contrast);
  v = v.map((x) => sCurve(x, k)) as Rgb;
  // Stage 12: the table read with linear filtering between neighbouring entries.
  const lut = curveLut(s.curve);
  v = v.map((x, c) => {
    const p = x * 255;
    const j = Math.min(254, Math.floor(p));
    const f = p - j;
    return (lut[j * 4 + c] * (1 - f) + lut[(j + 1) * 4 + c] * f) / 255;
  }) as Rgb;
  // Stage 13.
  const hsv = rgb2hsv(v);
  const hueDeg = hsv[0] * 360;
  let wsum = 0, dh = 0, ds = 0, dl = 0;
  BAND_HUES.forEach((c, i) => {
    let dist = Math.abs(hueDeg - c);
    dist = Math.min(dist, 360 - dist);
    const w = Math.max(0, 1 - dist / 50) ** 2;
    wsum += w;
    dh += w * (Number(s.hsl.h[i]) || 0) / 100;
    ds += w * (Number(s.hsl.s[i]) || 0) / 100;
    dl += w * (Number(s.hsl.l[i]) || 0) / 100;
  });
  if (wsum > 0) {
    dh /= wsum;
    ds /= wsum;
    dl /= wsum;
  }
  const chromaW = smoothstep(0.02, 0.2, hsv[1]);
  if (!s.bw) {
    const h = fract(hsv[0] + ((dh * 30) / 360) * chromaW);
    const sat = clamp(hsv[1] * (1 + ds * chromaW), 0, 1);
    v = hsv2rgb(h, sat, hsv[2]).map((x) => x * (1 + dl * 0.6 * chromaW)) as Rgb;
    const L2 = luma(v);
    const spread = Math.max(...v) - Math.min(...v);
    v = mix3(grey(L2), v, 1 + (s.vibrance / 100) * (1 - clamp(spread * 1.6, 0, 1)));
    v = mix3(grey(luma(v)), v, 1 + e.saturation);
  } else {
    v = grey(luma(v) * (1 + dl * 0.9 * chromaW));
  }
  // Stage 14.
  const Lg = clamp(luma(v), 0, 1);
  const pivot = 0.5 + (s.grade.balance / 100) * 0.3;
  const wSh = 1 - smoothstep(0, pivot, Lg);
  const wHi = smoothstep(pivot, 1, Lg);
  const tSh = gradeTint(s.grade.sh.h, s.grade.sh.s);
  const tMid = gradeTint(s.grade.mid.h, s.grade.mid.s);
  const tHi = gradeTint(s.grade.hi.h, s.grade.hi.s);
  v = v.map((x, c) => x + (tSh[c] * wSh + tMid[c] * (1 - wSh - wHi) + tHi[c] * wHi) * 0.35) as Rgb;
  // Stage 15.
  const [ux, uy] = opt.uv ?? [0.5, 0.5];
  const asp = opt.outAspect ?? 1;
  const vcx = (ux - 0.5) * Math.max(asp, 1) * 1.25;
  const vcy = (uy - 0.5) * Math.max(1 / asp, 1) * 1.25;
  const vg = smoothstep(0.25, 1, (vcx * vcx + vcy * vcy) * 1.6);
  const vig = s.vignette / 100;
  v = v.map((x) => (vig < 0 ? x * (1 + vig * vg) : x * (1 + vig * 0.9 * vg))) as Rgb;
  if (s.grain > 0) {
    const [fx, fy] = opt.frag ?? [0.5, 0.5];
    const gr = hash(fx, fy) + hash(fy + 17, fx + 17) - 1;
    v = v.map((x) => x + gr * (s.grain / 100) * 0.11 * (0.35 + 0.65 * (1 - Math.abs(2 * Lg - 1)))) as Rgb;
  }
  // Stage 16.
  return v.map((x) => srgbEncode(clamp(x, 0, 1) ** 2.2)) as Rgb;
}

/** The red overlay of a shown mask of weight w over an encoded colour. */
export function overlay(o: readonly number[], w: number): Rgb {
  return mix3(o, [0.93, 0.16, 0.13], w * 0.6);
}
