// Develop-engine baseline on the software GPU (not part of the test run):
//   node e2e/render-bench.mjs [frames]
// Prints the frames per second of a full draw of a 2560-pixel sensor source with
// every global slider and 4 masks, and the time of a 24-megapixel 16-bit read-back.
import { openEngine } from "./render-harness.mjs";

const frames = Number(process.argv[2] ?? 5);
const engine = await openEngine();
try {
  const result = await engine.page.evaluate((frames) => {
    const Q = globalThis.QM;
    const R = new Q.Renderer();
    const heavy = Q.mergeSettings(Q.defaultSettings(), {
      temp: 20, tint: -10, exposure: 0.3, contrast: 25, highlights: -40, shadows: 35, whites: 10, blacks: -10,
      texture: 30, clarity: 25, dehaze: 15, vibrance: 20, saturation: 10, sharpen: 40, noise: 30, vignette: -25, grain: 20,
      hsl: { h: [10, -5, 0, 8, 0, -6, 0, 4], s: [10, 5, -5, 8, 0, 6, 0, -4], l: [5, 0, 5, -8, 0, 6, 0, 4] },
      grade: { sh: { h: 220, s: 20 }, mid: { h: 40, s: 10 }, hi: { h: 45, s: 15 }, balance: 10 },
      curve: { rgb: [[0, 0], [0.25, 0.22], [0.75, 0.8], [1, 1]], r: [[0, 0], [1, 1]], g: [[0, 0], [1, 1]], b: [[0, 0], [1, 1]] },
      masks: [
        { type: "radial", cx: 0.5, cy: 0.5, rx: 0.3, ry: 0.2, angle: 10, feather: 0.5 },
        { type: "linear", x0: 0.5, y0: 0, x1: 0.5, y1: 0.6 },
        { type: "luma", lo: 0.2, hi: 0.6, feather: 0.3 },
        { type: "colour", hue: 30, range: 30, feather: 0.5 },
      ].map((shape, i) => ({ id: `m${i}`, name: "M", on: true, invert: false, amount: 100, parts: [{ mode: "add", shape }], adj: { ...Q.zeroAdj(), exposure: 0.2, contrast: 10, saturation: -10, clarity: 10 } })),
    });
    const W = 2560;
    const H = 1707;
    const half = new Uint16Array(W * H * 4);
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        const i = (y * W + x) * 4;
        const n = ((x * 7919 + y * 104729) % 997) / 997;
        half[i] = Q.toHalf(0.05 + 0.6 * (x / W) + 0.02 * n);
        half[i + 1] = Q.toHalf(0.05 + 0.5 * (y / H) + 0.02 * n);
        half[i + 2] = Q.toHalf(0.1 + 0.3 * ((x + y) / (W + H)));
        half[i + 3] = Q.toHalf(1);
      }
    }
    R.setSourceFloat(half, W, H);
    R.canvas.width = W;
    R.canvas.height = H;
    const sync = () => R.gl.readPixels(0, 0, 1, 1, R.gl.RGBA, R.gl.UNSIGNED_BYTE, new Uint8Array(4));
    R.draw(heavy, { x: 0, y: 0, w: W, h: H });
    sync();
    const t0 = performance.now();
    for (let i = 0; i < frames; i++) {
      heavy.exposure = 0.3 + i * 0.01;
      R.draw(heavy, { x: 0, y: 0, w: W, h: H });
      sync();
    }
    const drawMs = (performance.now() - t0) / frames;

    R.clearSource();
    R.canvas.width = 1;
    R.canvas.height = 1;
    const BW = 6000;
    const BH = 4000;
    const bytes = new Uint8Array(BW * BH * 4);
    for (let i = 0; i < bytes.length; i += 4) {
      bytes[i] = (i >> 4) & 255;
      bytes[i + 1] = (i >> 10) & 255;
      bytes[i + 2] = 128;
      bytes[i + 3] = 255;
    }
    R.setSource(bytes, BW, BH);
    const t1 = performance.now();
    const deep = R.renderPixels16(Q.defaultSettings(), BW, BH);
    const exportMs = performance.now() - t1;
    return { drawMs, fps: 1000 / drawMs, exportMs, exportPixels: deep.length / 3 };
  }, frames);
  console.log(`draw 2560x1707, all global sliders and 4 masks: ${result.drawMs.toFixed(0)} ms per frame, ${result.fps.toFixed(2)} fps`);
  console.log(`16-bit export of ${(result.exportPixels / 1e6).toFixed(1)} MP (render and banded read-back): ${result.exportMs.toFixed(0)} ms`);
} finally {
  await engine.close();
}
