// The shader's neighbourhood stages (noise reduction, sharpening, texture,
// clarity, the shadows and highlights mask) across a step and two thin lines,
// and the bounds of the effective sliders where a mask adds to the photo's own,
// on the software GPU. The expected values are worked out here from the
// pipeline's own formulas over mip levels rebuilt on the main processor, not
// taken from the engine's twin, so a wrong sign, factor, blur level or bound shows.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { skipReason, useEngine } from "./render-harness.mjs";

const run = useEngine();

// One row of linear colours, the same on every row of the source: a dark and a
// bright field with a step between them, a coloured line on the dark side, a
// dark line on the bright side and a near-white band for the highlights.
// 1024 columns put the wide blur at level 4 and texture's at level 1, three finer.
const W = 1024;
const H = 4;
function column(x) {
  if (x === 192) return [0.6, 0.2, 0.1];
  if (x === 600) return [0.1, 0.1, 0.12];
  if (x < 384) return [0.05, 0.06, 0.04];
  if (x < 768) return [0.5, 0.4, 0.3];
  return [0.9, 0.92, 0.95];
}

const CASES = [
  { sharpen: 100 },
  { sharpen: 40 },
  { texture: 100 },
  { texture: -100 },
  { clarity: 100 },
  { clarity: -100 },
  { noise: 100 },
  { noise: 40 },
  { shadows: 100, highlights: -100 },
  { shadows: -80, highlights: 70 },
  { sharpen: 60, texture: -50, clarity: 40, noise: 50, shadows: -40, highlights: 60 },
];

/**
 * What the pipeline should give for each column of `column(x)` (W columns), from its formulas
 * alone, for the effective slider values `g` in shader units (a missing one is 0).
 */
function expected(g, toHalf, fromHalf) {
  const LUMA = [0.2126, 0.7152, 0.0722];
  const luma = (c) => c[0] * LUMA[0] + c[1] * LUMA[1] + c[2] * LUMA[2];
  const half = (v) => fromHalf(toHalf(v));
  const clamp = (v, a, b) => Math.min(b, Math.max(a, v));
  const smoothstep = (a, b, v) => {
    const t = clamp((v - a) / (b - a), 0, 1);
    return t * t * (3 - 2 * t);
  };
  const mix = (a, b, t) => a + (b - a) * t;

  // Mip levels of the half-float source: 2 x 2 box means, kept as half floats.
  // Every row is alike, so a level is one row of W / 2^k texels.
  const levels = [Array.from({ length: W }, (_, x) => column(x).map(half))];
  for (let k = 1; W >> k >= 1; k++) {
    const prev = levels[k - 1];
    levels.push(Array.from({ length: W >> k }, (_, j) => [0, 1, 2].map((c) => half((prev[2 * j][c] + prev[2 * j + 1][c]) / 2))));
  }
  // Bilinear within a level (clamped to the edge), linear between levels.
  const at = (k, u) => {
    const row = levels[Math.min(k, levels.length - 1)];
    const t = u * row.length - 0.5;
    const i = Math.floor(t);
    const f = t - i;
    const a = row[clamp(i, 0, row.length - 1)];
    const b = row[clamp(i + 1, 0, row.length - 1)];
    return [0, 1, 2].map((c) => mix(a[c], b[c], f));
  };
  const sample = (lod, u) => {
    const k = Math.floor(lod);
    const lo = at(k, u);
    if (lod === k) return lo;
    const hi = at(k + 1, u);
    return [0, 1, 2].map((c) => mix(lo[c], hi[c], lod - k));
  };

  const { sharpen: gSharpen = 0, texture: gTexture = 0, clarity: gClarity = 0, noise: gNoise = 0 } = g;
  const { shadows: gShadows = 0, highlights: gHighlights = 0, saturation: gSaturation = 0 } = g;
  // No white balance, exposure or camera look: the base development is a 2.2 gamma.
  const base = (lin) => lin.map((v) => Math.max(v, 0) ** (1 / 2.2));
  const blurLod = Math.max(1, Math.log2(W) - 6);
  const blurBase = (u, lod) => {
    const px = (2 ** lod * 0.75) / W;
    const taps = [1, -0.4, -1, 0.4].map((dx) => sample(lod, u + dx * px));
    return base([0, 1, 2].map((c) => taps.reduce((t, p) => t + p[c], 0) / 4));
  };

  return Array.from({ length: W }, (_, x) => {
    const u = (x + 0.5) / W;
    let lin = levels[0][x];
    if (gNoise > 0) {
      const px = 1 / W;
      const taps = [1.2, -0.5, -1.2, 0.5].map((dx) => sample(0, u + dx * px));
      const mid = sample(1.5, u);
      const n = [0, 1, 2].map((c) => (taps.reduce((t, p) => t + p[c], 0) + 2 * mid[c]) / 6);
      const l0 = luma(lin);
      const ln = luma(n);
      const edge = smoothstep(0.02, 0.12, Math.abs(l0 - ln) / (ln + 0.02));
      const lum = mix(l0, ln, gNoise * 0.7 * (1 - edge));
      lin = [0, 1, 2].map((c) => Math.max(lum + mix(lin[c] - l0, n[c] - ln, gNoise), 0));
    }
    let v = base(lin);
    const L = luma(v);
    const Lwide = luma(blurBase(u, blurLod));
    let detail = 0;
    if (gSharpen > 0) detail += gSharpen * 1.6 * (L - luma(blurBase(u, 0.6)));
    if (gTexture !== 0) detail += gTexture * 0.9 * (L - luma(blurBase(u, Math.max(blurLod - 3, 1))));
    if (gClarity !== 0) detail += gClarity * 0.8 * (L - Lwide) * (1 - Math.abs(2 * clamp(L, 0, 1) - 1));
    v = v.map((c) => c + detail);
    const m = clamp(mix(L, Lwide, 0.7), 0, 1);
    v = v.map((c) => c * 2 ** (gShadows * 1.3 * (1 - m) ** 3 + gHighlights * 0.9 * m ** 3));
    // Contrast 0 clips to 0..1; saturation pulls towards or away from grey; the rest of the
    // pipeline is neutral; output is sRGB.
    v = v.map((c) => clamp(c, 0, 1));
    const Ls = luma(v);
    v = v.map((c) => mix(Ls, c, 1 + gSaturation));
    return v.map((c) => {
      const o = clamp(c, 0, 1) ** 2.2;
      return o < 0.0031308 ? 12.92 * o : 1.055 * o ** (1 / 2.4) - 0.055;
    });
  });
}

/**
 * Develops a half-float source whose rows all hold `column(x)` (W columns) with each case's
 * settings patch, and compares its middle row with `expected` for the case's effective values.
 * Answers one line per case that differs by more than two 8-bit steps, or the reason it cannot run.
 */
async function mismatches(column, W, cases) {
  const rendered = await run(
    ({ W, H, cases, columnSrc, expectedSrc }) => {
      const Q = globalThis.QM;
      const column = new Function("return " + columnSrc)();
      const expected = new Function("W", "column", "return " + expectedSrc)(W, column);
      const R = new Q.Renderer();
      if (!R.floatMips) return { skip: "no float mipmaps on this device" };
      const half = new Uint16Array(W * H * 4);
      for (let y = 0; y < H; y++) {
        for (let x = 0; x < W; x++) {
          const c = column(x);
          half.set([Q.toHalf(c[0]), Q.toHalf(c[1]), Q.toHalf(c[2]), Q.toHalf(1)], (y * W + x) * 4);
        }
      }
      R.setSourceFloat(half, W, H);
      return {
        rows: cases.map(({ patch }) => {
          const s = Q.mergeSettings(Q.defaultSettings(), { ...patch, profile: "linear" });
          const px = R.renderPixels16(s, W, H);
          const y = H >> 1;
          return Array.from({ length: W }, (_, x) => [0, 1, 2].map((c) => px[(y * W + x) * 3 + c] / 65535));
        }),
        // Worked out in the page only for its half-float rounding, the same the upload uses.
        want: cases.map(({ g }) => expected(g, Q.toHalf, Q.fromHalf)),
      };
    },
    { W, H, cases, columnSrc: column.toString(), expectedSrc: expected.toString() },
  );
  if (rendered.skip) return rendered.skip;
  const failures = [];
  cases.forEach(({ name }, i) => {
    const want = rendered.want[i];
    let worst = { diff: 0 };
    for (let x = 0; x < W; x++) {
      for (let c = 0; c < 3; c++) {
        const diff = Math.abs(rendered.rows[i][x][c] - want[x][c]);
        if (diff > worst.diff) worst = { diff, x, c, got: rendered.rows[i][x][c], want: want[x][c] };
      }
    }
    // Half-float mip levels and the GPU's filtering leave well under one 8-bit step.
    if (worst.diff > 2 / 255) failures.push(`${name}: ${JSON.stringify(worst)}`);
  });
  return failures;
}

describe("detail stages across an edge", { skip: skipReason || false }, () => {
  it("noise reduction, sharpening, texture, clarity and the tonal mask follow their formulas", async (t) => {
    // Without masks the effective values are the photo's own, in hundredths.
    const cases = CASES.map((patch) => ({
      name: JSON.stringify(patch),
      patch,
      g: Object.fromEntries(Object.entries(patch).map(([k, v]) => [k, v / 100])),
    }));
    const failures = await mismatches(column, W, cases);
    if (typeof failures === "string") return t.skip(failures);
    assert.deepEqual(failures, []);
  });
});

// A textured, coloured source: hues of about the same brightness in a five-column cycle over a
// slow ramp, so that noise reduction moves both brightness and colour and saturation has colour
// to take away.
const TEXTURED_W = 256;
function textured(x) {
  const hues = [[0.3, 0.18, 0.1], [0.12, 0.22, 0.3], [0.25, 0.2, 0.28], [0.16, 0.24, 0.12], [0.28, 0.22, 0.16]];
  const k = 0.7 + (0.6 * x) / 256;
  return hues[x % 5].map((v) => v * k);
}

/** A mask over the whole picture (a linear fade that ends below it) with these sliders. */
const everywhere = (adj) => ({
  id: "m",
  name: "Everywhere",
  on: true,
  invert: false,
  amount: 100,
  parts: [{ mode: "add", shape: { type: "linear", x0: 0.5, y0: 2, x1: 0.5, y1: 3 } }],
  adj: {
    exposure: 0, contrast: 0, highlights: 0, shadows: 0, whites: 0, blacks: 0, temp: 0, tint: 0,
    saturation: 0, texture: 0, clarity: 0, dehaze: 0, sharpen: 0, noise: 0, ...adj,
  },
});

// The photo's sliders, the mask's, and the effective values in shader units: the sum, held to
// noise reduction's 0..1, saturation's -1 (full black and white) and sharpening's 0.
const BOUNDS = [
  { photo: { noise: 100 }, mask: { noise: 100 }, g: { noise: 1 } },
  { photo: { noise: 60 }, mask: { noise: 100 }, g: { noise: 1 } },
  { photo: { noise: 20 }, mask: { noise: 30 }, g: { noise: 0.5 } },
  { photo: { noise: 30 }, mask: { noise: -100 }, g: { noise: 0 } },
  { photo: { saturation: -50 }, mask: { saturation: -100 }, g: { saturation: -1 } },
  { photo: { saturation: -100 }, mask: { saturation: -100 }, g: { saturation: -1 } },
  { photo: { saturation: 40 }, mask: { saturation: -100 }, g: { saturation: -0.6 } },
  { photo: { sharpen: 30 }, mask: { sharpen: -100 }, g: { sharpen: 0 } },
  {
    photo: { noise: 80, saturation: -50, sharpen: 30 },
    mask: { noise: 50, saturation: -80, sharpen: -50 },
    g: { noise: 1, saturation: -1, sharpen: 0 },
  },
];

describe("effective sliders where a mask adds to the photo's", { skip: skipReason || false }, () => {
  it("stay within their bounds on a textured colour source", async (t) => {
    const cases = BOUNDS.map(({ photo, mask, g }) => ({
      name: `photo ${JSON.stringify(photo)} with mask ${JSON.stringify(mask)}`,
      patch: { ...photo, masks: [everywhere(mask)] },
      g,
    }));
    const failures = await mismatches(textured, TEXTURED_W, cases);
    if (typeof failures === "string") return t.skip(failures);
    assert.deepEqual(failures, []);
  });
});
