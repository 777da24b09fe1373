// The develop shader checked by numbers against the main-processor twin, on
// the software GPU. Renders stay small: a software GPU takes seconds per large frame.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { skipReason, useEngine } from "./render-harness.mjs";

const run = useEngine();

describe("point operations at 1:1", { skip: skipReason || false }, () => {
  it("match the twin within 1/255 on flat sources, 8-bit and sensor", async () => {
    const worst = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      const N = 8;
      const d = Q.defaultSettings;
      const cases = [
        {},
        { exposure: 1.3 },
        { exposure: -0.7, temp: 60, tint: -40 },
        { contrast: 70 },
        { contrast: -60, highlights: -80, shadows: 60 },
        { whites: 50, blacks: -40 },
        { highlights: 70, shadows: -50, whites: -30, blacks: 60 },
        { vibrance: 80, saturation: -30 },
        { saturation: 60 },
        { saturation: -100 },
        { bw: true, hsl: { h: [0, 0, 0, 0, 0, 0, 0, 0], s: [0, 0, 0, 0, 0, 0, 0, 0], l: [80, 20, -40, 30, 0, -60, 0, 10] } },
        { hsl: { h: [60, -40, 30, 100, -100, 50, 20, -70], s: [50, -20, 80, -60, 30, 40, -100, 100], l: [20, -30, 10, 40, -20, 0, 30, -50] } },
        { grade: { sh: { h: 220, s: 60 }, mid: { h: 40, s: 30 }, hi: { h: 45, s: 80 }, balance: 30 } },
        { curve: { rgb: [[0, 0.05], [0.3, 0.2], [0.7, 0.85], [1, 0.95]], r: [[0, 0], [0.5, 0.6], [1, 1]], g: [[0, 0], [1, 1]], b: [[0, 0.1], [1, 0.9]] } },
        { vignette: -70 },
        { vignette: 60 },
        { grain: 100 },
        { dehaze: 40 },
        { dehaze: -50 },
        { exposure: 0.4, contrast: 30, highlights: -30, shadows: 30, vibrance: 20, saturation: 10, vignette: -20, grain: 30, dehaze: 10, temp: -20, tint: 10 },
      ];
      const colours = [[0.18, 0.18, 0.18], [0.6, 0.25, 0.08], [0.05, 0.3, 0.6], [0.9, 0.85, 0.2], [0.02, 0.01, 0.015], [0.35, 0.05, 0.4]];
      let worst = { diff: 0, at: "" };
      const check = (sensor, colour, patch, ci) => {
        const s = Q.mergeSettings(d(), patch);
        const px = R.renderPixels(s, N, N);
        for (let y = 0; y < N; y++) {
          for (let x = 0; x < N; x++) {
            const want = Q.developPixel(s, colour, {
              cameraLook: sensor,
              uv: [(x + 0.5) / N, (y + 0.5) / N],
              frag: [x + 0.5, y + 0.5],
              outAspect: 1,
            });
            for (let c = 0; c < 3; c++) {
              const diff = Math.abs(px[(y * N + x) * 4 + c] - want[c] * 255);
              if (diff > worst.diff) worst = { diff, at: `${sensor ? "sensor" : "8-bit"} colour ${ci} ${JSON.stringify(patch)} (${x},${y},${c})` };
            }
          }
        }
      };
      colours.forEach((colour, ci) => {
        const half = new Uint16Array(N * N * 4);
        for (let i = 0; i < N * N; i++) {
          for (let c = 0; c < 3; c++) half[i * 4 + c] = Q.toHalf(colour[c]);
          half[i * 4 + 3] = Q.toHalf(1);
        }
        R.setSourceFloat(half, N, N);
        const exact = [0, 1, 2].map((c) => Q.fromHalf(half[c]));
        for (const p of cases) check(true, exact, p, ci);
        const bytes = new Uint8Array(N * N * 4);
        const enc = colour.map((v) => Math.round(Q.srgbEncode(v) * 255));
        for (let i = 0; i < N * N; i++) bytes.set([...enc, 255], i * 4);
        R.setSource(bytes, N, N);
        const lin = enc.map((b) => Q.srgbDecode(b / 255));
        for (const p of cases) check(false, lin, p, ci);
      });
      return worst;
    });
    // Rounding of the 8-bit target plus float arithmetic on the GPU: one step of 255, with a small margin.
    assert.ok(worst.diff <= 1.05, `largest difference ${worst.diff} at ${worst.at}`);
  });

  it("holds the camera look's anchors in 8-bit", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      return [0.18, 1.0, 0.05].map((v) => {
        const half = new Uint16Array(4 * 4 * 4);
        for (let i = 0; i < 16; i++) half.set([Q.toHalf(v), Q.toHalf(v), Q.toHalf(v), Q.toHalf(1)], i * 4);
        R.setSourceFloat(half, 4, 4);
        return R.renderPixels(Q.defaultSettings(), 4, 4)[5 * 4 + 1];
      });
    });
    assert.deepEqual(got, [168, 252, 76]);
  });
});

describe("blur-dependent stages", { skip: skipReason || false }, () => {
  it("leave flat quadrants as the twin develops them, away from edges", async () => {
    const worst = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      const N = 64;
      const quads = [[0.12, 0.12, 0.12], [0.5, 0.2, 0.1], [0.1, 0.3, 0.5], [0.7, 0.7, 0.6]];
      const half = new Uint16Array(N * N * 4);
      for (let y = 0; y < N; y++) {
        for (let x = 0; x < N; x++) {
          const q = quads[(y < N / 2 ? 0 : 2) + (x < N / 2 ? 0 : 1)];
          half.set([Q.toHalf(q[0]), Q.toHalf(q[1]), Q.toHalf(q[2]), Q.toHalf(1)], (y * N + x) * 4);
        }
      }
      R.setSourceFloat(half, N, N);
      const cases = [
        { sharpen: 100 }, { texture: 100 }, { texture: -100 }, { clarity: 100 }, { clarity: -100 },
        { noise: 100 }, { dehaze: 60 }, { highlights: -100, shadows: 100 },
        { sharpen: 60, texture: 40, clarity: 50, noise: 50, dehaze: 20 },
      ];
      let worst = { diff: 0, at: "" };
      for (const patch of cases) {
        const s = Q.mergeSettings(Q.defaultSettings(), patch);
        const px = R.renderPixels(s, N, N);
        for (const [qx, qy, qi] of [[16, 16, 0], [48, 16, 1], [16, 48, 2], [48, 48, 3]]) {
          const exact = [0, 1, 2].map((c) => Q.fromHalf(Q.toHalf(quads[qi][c])));
          const want = Q.developPixel(s, exact, { cameraLook: true, uv: [(qx + 0.5) / N, (qy + 0.5) / N], frag: [qx + 0.5, qy + 0.5] });
          for (let dy = -4; dy <= 4; dy += 4) {
            for (let dx = -4; dx <= 4; dx += 4) {
              const i = ((qy + dy) * N + qx + dx) * 4;
              for (let c = 0; c < 3; c++) {
                const diff = Math.abs(px[i + c] - want[c] * 255);
                if (diff > worst.diff) worst = { diff, at: `${JSON.stringify(patch)} quadrant ${qi} channel ${c}` };
              }
            }
          }
        }
      }
      return worst;
    });
    assert.ok(worst.diff <= 1.05, `largest difference ${worst.diff} at ${worst.at}`);
  });
});

describe("geometry", { skip: skipReason || false }, () => {
  it("samples the source where viewToPic says, for turns, flips, angles, crops and camera frames", async () => {
    const worst = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      const W = 48;
      const H = 32;
      const half = new Uint16Array(W * H * 4);
      for (let y = 0; y < H; y++) {
        for (let x = 0; x < W; x++) half.set([Q.toHalf((x + 0.5) / W), Q.toHalf((y + 0.5) / H), 0, Q.toHalf(1)], (y * W + x) * 4);
      }
      const cases = [];
      for (const rot of [0, 1, 2, 3, -1, 5]) {
        for (const [flipH, flipV] of [[false, false], [true, false], [false, true], [true, true]]) {
          cases.push({ rot, flipH, flipV, angle: rot === 0 ? 0 : 7.5 * rot, crop: { x: 0.1, y: 0.05, w: 0.7, h: 0.8 } });
        }
      }
      cases.push({ angle: -30 }, { angle: 45 }, { crop: { x: 0.25, y: 0.25, w: 0.5, h: 0.5 } });
      const frames = [undefined, { x: 0.1, y: 0.05, w: 0.8, h: 0.9 }];
      let worst = { diff: 0, at: "", n: 0 };
      for (const frame of frames) {
        R.setSourceFloat(half, W, H);
        if (frame) R.frame = frame;
        for (const geo of cases) {
          const s = Q.mergeSettings(Q.defaultSettings(), { profile: "linear", ...geo });
          const out = Q.outputSize(R.picW, R.picH, s);
          const px = R.renderPixels16(s, out.w, out.h);
          for (let y = 0; y < out.h; y += 3) {
            for (let x = 0; x < out.w; x += 3) {
              const [fx, fy] = Q.viewToPic((x + 0.5) / out.w, (y + 0.5) / out.h, s, R.picW, R.picH);
              const f = R.frame;
              const sx = f.x + fx * f.w;
              const sy = f.y + fy * f.h;
              // Only where the ramp is not clamped at the source's edge.
              if (sx < 1.5 / W || sx > 1 - 1.5 / W || sy < 1.5 / H || sy > 1 - 1.5 / H) continue;
              const i = (y * out.w + x) * 3;
              const gx = Q.srgbDecode(px[i] / 65535);
              const gy = Q.srgbDecode(px[i + 1] / 65535);
              worst.n++;
              const diff = Math.max(Math.abs(gx - sx), Math.abs(gy - sy));
              if (diff > worst.diff) worst = { ...worst, diff, at: `${JSON.stringify(geo)} frame ${JSON.stringify(frame)} (${x},${y}) got ${gx},${gy} want ${sx},${sy}` };
            }
          }
        }
      }
      return worst;
    });
    assert.ok(worst.n > 500, `only ${worst.n} positions compared`);
    assert.ok(worst.diff < 0.004, `largest difference ${worst.diff} at ${worst.at}`);
  });

  it("shows black past the sensor's edge", async () => {
    const px = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      R.setSource(new Uint8Array(8 * 8 * 4).fill(200), 8, 8);
      const s = Q.mergeSettings(Q.defaultSettings(), { crop: { x: -0.5, y: 0, w: 1, h: 1 } });
      return Array.from(R.renderPixels(s, 8, 8).slice(0, 8 * 4));
    });
    assert.deepEqual(px.slice(0, 3), [0, 0, 0]);
    assert.deepEqual(px.slice(28, 31), [200, 200, 200]);
  });
});

describe("masks through the overlay", { skip: skipReason || false }, () => {
  it("weigh every shape as shapeWeight does", async () => {
    const worst = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      const W = 40;
      const H = 24;
      let worst = { diff: 0, at: "" };
      // A strong colour, and a dull one whose saturation sits inside the colour range's grey guard.
      for (const colour of [[200, 60, 40], [140, 128, 118]]) {
      const bytes = new Uint8Array(W * H * 4);
      for (let i = 0; i < W * H; i++) bytes.set([...colour, 255], i * 4);
      R.setSource(bytes, W, H);
      const lin = colour.map((b) => Q.srgbDecode(b / 255));
      const ref = Q.refOf(...lin.map((v) => v ** (1 / 2.2)));
      const shapes = [
        [{ type: "linear", x0: 0.2, y0: 0.3, x1: 0.8, y1: 0.6 }],
        [{ type: "radial", cx: 0.5, cy: 0.5, rx: 0.3, ry: 0.15, angle: 30, feather: 0.6 }],
        [{ type: "luma", lo: 0.2, hi: 0.4, feather: 0.5 }],
        [{ type: "luma", lo: 0.5, hi: 0.9, feather: 0.2 }],
        [{ type: "colour", hue: 10, range: 10, feather: 0.5 }],
        [{ type: "colour", hue: 200, range: 30, feather: 0.5 }],
        [{ type: "colour", hue: 25, range: 40, feather: 1 }],
        [
          { type: "radial", cx: 0.4, cy: 0.5, rx: 0.3, ry: 0.3, angle: 0, feather: 0.5 },
          { type: "linear", x0: 0.3, y0: 0, x1: 0.6, y1: 0, mode: "subtract" },
        ],
        [
          { type: "linear", x0: 0, y0: 0.2, x1: 0, y1: 0.9 },
          { type: "radial", cx: 0.6, cy: 0.4, rx: 0.4, ry: 0.4, angle: 0, feather: 1, mode: "intersect" },
        ],
      ];
      const base = Q.developPixel(Q.defaultSettings(), lin, { cameraLook: false });
      for (const invert of [false, true]) {
        for (const list of shapes) {
          const parts = list.map(({ mode, ...shape }) => ({ mode: mode ?? "add", shape }));
          const s = Q.mergeSettings(Q.defaultSettings(), {
            angle: 10,
            rot: 1,
            masks: [{ id: "m", name: "M", on: false, invert, amount: 0, parts, adj: Q.zeroAdj() }],
          });
          const out = Q.outputSize(W, H, s);
          // The overlay is drawn on screen only: draw onto the canvas and read it back.
          R.canvas.width = out.w;
          R.canvas.height = out.h;
          R.draw(s, { x: 0, y: 0, w: out.w, h: out.h }, undefined, 0);
          const gl = R.gl;
          const raw = new Uint8Array(out.w * out.h * 4);
          gl.readPixels(0, 0, out.w, out.h, gl.RGBA, gl.UNSIGNED_BYTE, raw);
          const px = new Uint8Array(raw.length);
          for (let y = 0; y < out.h; y++) px.set(raw.subarray((out.h - 1 - y) * out.w * 4, (out.h - y) * out.w * 4), y * out.w * 4);
          for (let y = 0; y < out.h; y += 2) {
            for (let x = 0; x < out.w; x += 2) {
              const [fx, fy] = Q.viewToPic((x + 0.5) / out.w, (y + 0.5) / out.h, s, W, H);
              let w = 0;
              for (const p of parts) w = Q.combine(w, Q.shapeWeight(p.shape, fx, fy, W, H, ref), p.mode);
              if (invert) w = 1 - w;
              const want = Q.overlay(base, w);
              const i = (y * out.w + x) * 4;
              for (let c = 0; c < 3; c++) {
                const diff = Math.abs(px[i + c] - want[c] * 255);
                if (diff > worst.diff) worst = { diff, at: `${JSON.stringify(list)} invert ${invert} colour ${colour} (${x},${y})` };
              }
            }
          }
        }
      }
      }
      return worst;
    });
    assert.ok(worst.diff <= 1.5, `largest difference ${worst.diff} at ${worst.at}`);
  });

  it("adds a mask's sliders where it selects, and its amount scales them", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      const N = 16;
      R.setSource(new Uint8Array(N * N * 4).fill(128), N, N);
      const adj = { ...Q.zeroAdj(), exposure: 1, saturation: -100, sharpen: -100 };
      const lin = Q.srgbDecode(128 / 255);
      const mk = (amount, on) => Q.mergeSettings(Q.defaultSettings(), {
        sharpen: 30,
        masks: [{ id: "a", name: "A", on, invert: false, amount, adj,
          parts: [{ mode: "add", shape: { type: "linear", x0: 0, y0: 0.5, x1: 0, y1: 0.5001 } }] }],
      });
      const row = (s, y) => R.renderPixels(s, N, N)[(y * N + 8) * 4];
      const add = (a) => Q.ADJ_KEYS.map((k) => adj[k] === undefined ? 0 : (k === "exposure" ? adj[k] : adj[k] / 100) * a);
      const twin = (a) => Math.round(Q.developPixel(Q.defaultSettings(), [lin, lin, lin], { cameraLook: false, add: add(a) })[0] * 255);
      return {
        top: row(mk(100, true), 2), bottom: row(mk(100, true), 13), half: row(mk(50, true), 2), off: row(mk(100, false), 2),
        full: twin(1), halfWant: twin(0.5),
      };
    });
    assert.ok(Math.abs(got.top - got.full) <= 1, JSON.stringify(got));
    assert.ok(Math.abs(got.half - got.halfWant) <= 1, JSON.stringify(got));
    assert.equal(got.bottom, 128);
    assert.equal(got.off, 128);
  });
});
