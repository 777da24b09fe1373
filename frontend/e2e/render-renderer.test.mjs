// The Renderer's own behaviour on the software GPU: uploads only on change,
// render targets, limits, background removal, objects and read-back sizes.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { skipReason, useEngine } from "./render-harness.mjs";

const run = useEngine();

describe("Renderer", { skip: skipReason || false }, () => {
  it("uploads the curve table and re-creates the 8-bit target only on change", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      R.setSource(new Uint8Array(16 * 16 * 4).fill(90), 16, 16);
      const s = Q.defaultSettings();
      R.renderPixels(s, 8, 8);
      R.renderPixels(Q.clone(s), 8, 8);
      const once = R.curveUploads;
      const b = Q.mergeSettings(s, { curve: { b: [[0, 0.2], [1, 1]] } });
      R.renderPixels(b, 8, 8);
      const again = R.curveUploads;
      const t1 = R.fboTex;
      R.renderPixels(s, 256, 170);
      const t2 = R.fboTex;
      R.renderPixels(s, 256, 170);
      return { once, again, changed: t1 !== t2, kept: t2 === R.fboTex, size: R.fboSize };
    });
    assert.equal(got.once, 1);
    assert.equal(got.again, 2);
    assert.ok(got.changed);
    assert.ok(got.kept);
    assert.deepEqual(got.size, { w: 256, h: 170 });
  });

  it("refuses pictures and targets beyond the device's limits instead of drawing black", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      const fails = (f) => {
        try {
          f();
          return "drawn";
        } catch (e) {
          return e.message;
        }
      };
      const s = Q.defaultSettings();
      R.setSource(new Uint8Array(4 * 4 * 4).fill(200), 4, 4);
      const source = fails(() => R.setSource(new Uint8Array(4), R.maxSize + 1, 1));
      const target = fails(() => R.renderPixels(s, R.maxSize + 1, 1));
      // The earlier picture stays loaded and drawable.
      return { source, target, size: [R.srcW, R.srcH], px: Array.from(R.renderPixels(s, 1, 1)) };
    });
    assert.equal(got.source, "This picture is too large to be drawn on this device.");
    assert.deepEqual(got.size, [4, 4]);
    assert.equal(got.target, "This picture is too large to be drawn on this device.");
    assert.ok(got.px[0] > 100, String(got.px));
  });

  it("forgets the camera frame and lens of an earlier sensor source", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      R.setFrom({ kind: "float", data: new Uint16Array(4 * 4 * 4), w: 4, h: 4, path: "/a.cr2", frame: { x: 0.1, y: 0.1, w: 0.8, h: 0.8 }, lens: { unit: 3, a: 0.1, b: 0, c: 0, scale: 1 } });
      const before = { hasLens: R.hasLens, frame: R.frame, path: R.path, isFloat: R.isFloat };
      R.setSource(new Uint8Array(4 * 4 * 4), 4, 4);
      const afterSet = { hasLens: R.hasLens, frame: R.frame, path: R.path, isFloat: R.isFloat };
      R.clearSource();
      return { before, afterSet, cleared: { has: R.hasSource, path: R.path, w: R.srcW, px: Array.from(R.renderPixels(Q.defaultSettings(), 2, 1)) } };
    });
    assert.deepEqual(got.before, { hasLens: true, frame: { x: 0.1, y: 0.1, w: 0.8, h: 0.8 }, path: "/a.cr2", isFloat: true });
    assert.deepEqual(got.afterSet, { hasLens: false, frame: { x: 0, y: 0, w: 1, h: 1 }, path: "/a.cr2", isFloat: false });
    assert.deepEqual(got.cleared, { has: false, path: "", w: 0, px: [0, 0, 0, 0, 0, 0, 0, 0] });
  });

  it("corrects lens distortion about the source's centre", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      const W = 32;
      const half = new Uint16Array(W * W * 4);
      for (let y = 0; y < W; y++) for (let x = 0; x < W; x++) half.set([Q.toHalf((x + 0.5) / W), Q.toHalf((y + 0.5) / W), 0, Q.toHalf(1)], (y * W + x) * 4);
      const read = (lens, on) => {
        R.setFrom({ kind: "float", data: half, w: W, h: W, path: "", lens });
        const s = Q.mergeSettings(Q.defaultSettings(), { profile: "linear", lens: on });
        const px = R.renderPixels16(s, W, W);
        const at = (x, y) => Q.srgbDecode(px[(y * W + x) * 3] / 65535);
        return { edge: at(28, 16), centre: at(16, 16) };
      };
      return {
        none: read({ unit: 16, a: 0, b: 0, c: 0, scale: 1 }, true),
        barrel: read({ unit: 16, a: 0.2, b: 0, c: 0, scale: 1 }, true),
        off: read({ unit: 16, a: 0.2, b: 0, c: 0, scale: 1 }, false),
      };
    });
    assert.ok(Math.abs(got.none.edge - 28.5 / 32) < 0.003, JSON.stringify(got));
    assert.ok(Math.abs(got.off.edge - 28.5 / 32) < 0.003, JSON.stringify(got));
    assert.ok(got.barrel.edge < 28.5 / 32 - 0.02, JSON.stringify(got));
    assert.ok(Math.abs(got.barrel.centre - 16.5 / 32) < 0.01, JSON.stringify(got));
  });

  it("removes the background by the matte: checkerboard, flat colour and alpha", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer(undefined, Q.frameInputs);
      const N = 32;
      R.setSource(new Uint8Array(N * N * 4).fill(128), N, N);
      R.path = "/bg.jpg";
      const backdrop = { on: true, auto: true, points: [], fill: "transparent", colour: "#ffffff" };
      const matte = new Uint8Array(16 * 16);
      for (let y = 0; y < 16; y++) for (let x = 0; x < 8; x++) matte[y * 16 + x] = 255;
      Q.setMatte(Q.matteKey("/bg.jpg", backdrop), matte, 16, 16);
      const s = Q.mergeSettings(Q.defaultSettings(), { backdrop });
      const px = (p, x, y) => Array.from(p.slice((y * N + x) * 4, (y * N + x) * 4 + 4));
      const checker = R.renderPixels(s, N, N);
      R.seeThrough = "alpha";
      const alpha = R.renderPixels(s, N, N);
      R.seeThrough = "white";
      const white = R.renderPixels(s, N, N);
      R.seeThrough = "checker";
      const green = R.renderPixels(Q.mergeSettings(s, { backdrop: { fill: "colour", colour: "#00ff00" } }), N, N);
      const bad = R.renderPixels(Q.mergeSettings(s, { backdrop: { fill: "colour", colour: "#zz80xy" } }), N, N);
      return {
        kept: px(checker, 2, 2), sq0: px(checker, 20, 2), sq1: px(checker, 26, 2),
        alphaIn: px(alpha, 2, 2)[3], alphaOut: px(alpha, 28, 2)[3],
        white: px(white, 28, 2), green: px(green, 28, 2), bad: px(bad, 28, 2),
        hex: [Q.hexColour("#00ff00"), Q.hexColour("#zz80xy")],
      };
    });
    assert.deepEqual(got.kept, [128, 128, 128, 255]);
    // Window positions count from the lower left in a framebuffer; 12-pixel squares alternate 0.78 and 0.55.
    assert.notDeepEqual(got.sq0, got.sq1);
    for (const v of [got.sq0[0], got.sq1[0]]) assert.ok([199, 140].includes(v), `checker grey ${v}`);
    assert.equal(got.alphaIn, 255);
    assert.equal(got.alphaOut, 0);
    assert.deepEqual(got.white, [255, 255, 255, 255]);
    assert.deepEqual(got.green, [0, 255, 0, 255]);
    assert.deepEqual(got.bad, [0, 128, 0, 255]);
    assert.deepEqual(got.hex, [[0, 1, 0], [0, 128 / 255, 0]]);
  });

  it("draws only the first 8 masks and 16 parts, and shows red only for an existing mask", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      const N = 8;
      R.setSource(new Uint8Array(N * N * 4).fill(128), N, N);
      const everywhere = { type: "linear", x0: 0, y0: 2, x1: 0, y1: 3 };
      const mask = (i, parts, exposure) => ({ id: `m${i}`, name: "M", on: true, invert: false, amount: 100, adj: { ...Q.zeroAdj(), exposure },
        parts: Array.from({ length: parts }, () => ({ mode: "add", shape: everywhere })) });
      const nine = Q.mergeSettings(Q.defaultSettings(), { masks: [...Array.from({ length: 8 }, (_, i) => mask(i, 1, 0)), mask(8, 1, 3)] });
      const ninth = R.renderPixels(nine, N, N)[0];
      // 16 parts are placed by the first masks; a 17th part in the last mask is left out.
      const parts = Q.mergeSettings(Q.defaultSettings(), { masks: [mask(0, 16, 0), mask(1, 1, 3)] });
      const seventeenth = R.renderPixels(parts, N, N)[0];
      const shown = (idx) => {
        R.canvas.width = N;
        R.canvas.height = N;
        R.draw(Q.mergeSettings(Q.defaultSettings(), { masks: [{ ...mask(0, 1, 0), on: false, amount: 0 }] }), { x: 0, y: 0, w: N, h: N }, undefined, idx);
        const p = new Uint8Array(4);
        R.gl.readPixels(4, 4, 1, 1, R.gl.RGBA, R.gl.UNSIGNED_BYTE, p);
        return Array.from(p);
      };
      return { ninth, seventeenth, red: shown(0), none: shown(1) };
    });
    assert.equal(got.ninth, 128);
    assert.equal(got.seventeenth, 128);
    assert.ok(got.red[0] > 150 && got.red[1] < 100, JSON.stringify(got.red));
    assert.deepEqual(got.none, [128, 128, 128, 255]);
  });

  it("paints brush and subject parts from their rasters and uploads a layer only when it changes", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer(undefined, Q.frameInputs);
      const N = 32;
      R.setSource(new Uint8Array(N * N * 4).fill(128), N, N);
      R.path = "/layers.jpg";
      const subject = { type: "subject", auto: false, points: [0.5, 0.5, 1] };
      const matte = new Uint8Array(8 * 8);
      for (let y = 0; y < 8; y++) for (let x = 4; x < 8; x++) matte[y * 8 + x] = 255;
      Q.setMatte(Q.matteKey("/layers.jpg", subject), matte, 8, 8);
      const adj = { ...Q.zeroAdj(), exposure: 2 };
      const s = Q.mergeSettings(Q.defaultSettings(), {
        masks: [
          { id: "b", name: "B", on: true, invert: false, amount: 100, adj,
            parts: [{ mode: "add", shape: { type: "brush", strokes: [{ size: 0.1, feather: 0, flow: 1, erase: false, pts: [0.2, 0.2] }] } }] },
          { id: "s", name: "S", on: true, invert: false, amount: 100, adj, parts: [{ mode: "add", shape: subject }] },
        ],
      });
      const px = R.renderPixels(s, N, N);
      const layers = [...R.maskLayers];
      R.renderPixels(s, N, N);
      const same = R.maskLayers.join() === layers.join();
      const at = (x, y) => px[(y * N + x) * 4];
      return { dot: at(6, 6), away: at(6, 26), subject: at(28, 26), layers, same, dim: R.maskDim };
    });
    assert.ok(got.dot > 200, JSON.stringify(got));
    assert.equal(got.away, 128);
    assert.ok(got.subject > 200, JSON.stringify(got));
    assert.match(got.layers[0], /^b:0\|32x32\|[1-9]/);
    assert.match(got.layers[1], /^[0-9a-f]{24}\|32x32\|[1-9]/);
    assert.ok(got.same);
    assert.deepEqual(got.dim, { w: 32, h: 32 });
  });

  it("sizes histograms to a 256-pixel long edge and counts every pixel", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      R.setSource(new Uint8Array(600 * 400 * 4).fill(77), 600, 400);
      const h = R.histogram(Q.defaultSettings());
      const size = R.fboSize;
      R.setSource(new Uint8Array(400 * 600 * 4).fill(77), 400, 600);
      R.histogram(Q.mergeSettings(Q.defaultSettings(), { rot: 1 }));
      return { size, turned: R.fboSize, r77: h.r[77], l77: h.l[77], total: h.g.reduce((a, b) => a + b, 0) };
    });
    assert.deepEqual(got.size, { w: 256, h: 171 });
    assert.deepEqual(got.turned, { w: 256, h: 171 });
    assert.equal(got.r77, 256 * 171);
    assert.equal(got.l77, 256 * 171);
    assert.equal(got.total, 256 * 171);
  });

  it("reads back later exactly what it reads at once, even when it draws again meanwhile", async () => {
    const got = await run(async () => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      const W = 96, H = 64;
      const px = new Uint8Array(W * H * 4);
      for (let i = 0; i < W * H; i++) px.set([(i * 7) % 256, (i * 13) % 256, (i >> 4) % 256, 255], 4 * i);
      R.setSource(px, W, H);
      const plain = Q.defaultSettings();
      const edited = Q.mergeSettings(plain, { exposure: 0.7, contrast: 30, curve: { b: [[0, 0.1], [1, 0.9]] } });
      const band = { x: 0, y: 0.25, w: 1, h: 0.125 };
      const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
      const pending = R.renderPixelsLater(edited, 64, 8, band);
      // Drawn into the same target before the first read is taken.
      const other = R.renderPixels(plain, 64, 8, band);
      const later = await pending;
      const now = R.renderPixels(edited, 64, 8, band);
      const h = R.histogram(edited);
      const hl = await R.histogramLater(edited);
      return {
        equal: same(later, now),
        differs: !same(other, now),
        histograms: ["r", "g", "b", "l"].every((k) => same(h[k], hl[k])),
        empty: Array.from(await new Q.Renderer().renderPixelsLater(plain, 2, 1)),
      };
    });
    assert.ok(got.differs, "the two settings must give different pictures for the test to mean anything");
    assert.ok(got.equal);
    assert.ok(got.histograms);
    assert.deepEqual(got.empty, [0, 0, 0, 0, 0, 0, 0, 0]);
  });

  it("samples the untouched colour for the picker", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      const N = 32;
      const px = new Uint8Array(N * N * 4);
      for (let i = 0; i < N * N; i++) px.set(i % N < N / 2 ? [120, 120, 120, 255] : [200, 40, 40, 255], i * 4);
      R.setSource(px, N, N);
      const s = Q.mergeSettings(Q.defaultSettings(), { exposure: 2, temp: 80, saturation: -100 });
      return { grey: R.sampleRef(s, 0.25, 0.5), red: R.sampleRef(s, 0.75, 0.5) };
    });
    assert.equal(got.grey.sat, 0);
    assert.ok(Math.abs(got.grey.luma - 120 / 255) < 0.01, JSON.stringify(got));
    assert.ok(got.red.hue < 1 || got.red.hue > 359, JSON.stringify(got));
    assert.ok(got.red.sat > 0.7, JSON.stringify(got));
  });

  it("reads 16-bit pixels in bands and draws canvases at the asked size", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      R.setSource(new Uint8Array(8 * 8 * 4).fill(255), 8, 8);
      const deep = R.renderPixels16(Q.defaultSettings(), 3, 2);
      const c = R.renderToCanvas(Q.defaultSettings(), 40, 30);
      return {
        bands: [Q.Renderer.bandRows(10000, 1), Q.Renderer.bandRows(1000, 5000), Q.Renderer.bandRows(5_000_000, 3)],
        deep: Array.from(deep),
        canvas: [c.width, c.height, c === R.canvas],
      };
    });
    assert.deepEqual(got.bands, [1, 4000, 1]);
    assert.deepEqual(got.deep, new Array(18).fill(65535));
    assert.deepEqual(got.canvas, [40, 30, true]);
  });

  it("never hands out a cut-off canvas when the drawing buffer comes out smaller", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer();
      R.setSource(new Uint8Array(8 * 8 * 4).fill(100), 8, 8);
      // Some web views silently give a smaller drawing buffer than the canvas size asked for.
      Object.defineProperty(R.gl, "drawingBufferWidth", { get: () => 16 });
      const c = R.renderToCanvas(Q.defaultSettings(), 40, 30);
      const px = c.getContext("2d").getImageData(0, 0, 40, 30).data;
      let tooLarge = "";
      try {
        R.renderToCanvas(Q.defaultSettings(), R.maxSize + 8, 4);
      } catch (e) {
        tooLarge = String(e.message);
      }
      return { size: [c.width, c.height, c !== R.canvas], first: Array.from(px.slice(0, 4)), last: Array.from(px.slice(-4)), tooLarge };
    });
    assert.deepEqual(got.size, [40, 30, true]);
    assert.deepEqual(got.first, [100, 100, 100, 255]);
    assert.deepEqual(got.last, [100, 100, 100, 255]);
    assert.equal(got.tooLarge, "This picture is too large to be drawn on this device.");
  });

  it("draws a cached sprite as an added object and skips empty ones", async () => {
    const got = await run(() => {
      const Q = globalThis.QM;
      const R = new Q.Renderer(undefined, Q.frameInputs);
      const N = 32;
      R.setSource(new Uint8Array(N * N * 4).fill(128), N, N);
      R.path = "/scene.jpg";
      const obj = { ...Q.newObject("/cat.png", "Cat", 0.5, 0.5), size: 0.5, match: 0, edge: 0 };
      const sprite = { data: new Uint8Array(8 * 8 * 4), w: 8, h: 8, mean: [0.2, 0.2, 0.2], foot: 1, own: true, empty: false, stamp: 0 };
      for (let i = 0; i < 64; i++) sprite.data.set([230, 20, 20, 255], i * 4);
      const s = Q.mergeSettings(Q.defaultSettings(), { objects: [obj] });
      const before = R.renderPixels(s, N, N);
      Q.setSprite(Q.spriteKey(obj), sprite);
      const drawn = R.renderPixels(s, N, N);
      const off = R.renderPixels(Q.mergeSettings(s, { objects: [{ ...obj, on: false }] }), N, N);
      const at = (p, x, y) => Array.from(p.slice((y * N + x) * 4, (y * N + x) * 4 + 3));
      return { before: at(before, 16, 16), centre: at(drawn, 16, 16), outside: at(drawn, 2, 2), off: at(off, 16, 16) };
    });
    assert.deepEqual(got.before, [128, 128, 128]);
    assert.ok(Math.abs(got.centre[0] - 230) <= 2 && got.centre[1] <= 22, JSON.stringify(got));
    assert.deepEqual(got.outside, [128, 128, 128]);
    assert.deepEqual(got.off, [128, 128, 128]);
  });
});
