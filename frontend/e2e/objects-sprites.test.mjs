// Sprites built in a real page: a see-through PNG read back through the 2D
// canvas, and a photo developed by the engine's renderer and cut by its matte.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { bundle, openPage, skipReason, srcModule } from "./lib/browser.mjs";

const code = () =>
  bundle(
    [
      `export * from ${srcModule("objects/sprites.ts")};`,
      `export * from ${srcModule("objects/cache.ts")};`,
      `export { matteKey, setMatte } from ${srcModule("masks/rasters.ts")};`,
      `export { newObject, defaultSettings } from ${srcModule("develop/settings.ts")};`,
      `export { previewFiles } from ${srcModule("backend/source.ts")};`,
    ],
  );

let browser;
let page;
before(async () => {
  if (skipReason) return;
  browser = await openPage(await code());
  page = browser.page;
});
after(async () => {
  await browser?.close();
});

describe("sprites in the page", { skip: skipReason || false }, () => {
  it("keeps a see-through PNG's own pixels, cropped with a clear border", async () => {
    const got = await page.evaluate(async () => {
      const Q = globalThis.QM;
      const c = new OffscreenCanvas(40, 30);
      const g = c.getContext("2d");
      g.fillStyle = "rgb(200, 40, 10)";
      g.fillRect(10, 5, 12, 20);
      Q.previewFiles.set("/src/cutout.png", await c.convertToBlob({ type: "image/png" }));
      const o = Q.newObject("/src/cutout.png", "Cut-out", 0.5, 0.5);
      await Q.ensureObjects("/none.jpg", { ...Q.defaultSettings(), objects: [o] }).catch(() => undefined);
      const s = Q.peekSprite(Q.spriteKey(o));
      const at = (x, y) => Array.from(s.data.subarray((y * s.w + x) * 4, (y * s.w + x) * 4 + 4));
      return { w: s.w, h: s.h, own: s.own, foot: s.foot, inside: at(2, 2), border: at(1, 1), mean: s.mean };
    });
    assert.deepEqual([got.w, got.h, got.own], [16, 24, true]);
    assert.equal(got.foot, 22 / 24);
    assert.deepEqual(got.inside, [200, 40, 10, 255]);
    assert.deepEqual(got.border, [0, 0, 0, 0]);
    assert.ok(Math.abs(got.mean[0] - 0.5776) < 0.001);
  });

  it("develops the matte's box of a JPEG and cuts it out by the matte", async () => {
    const got = await page.evaluate(async () => {
      const Q = globalThis.QM;
      // A 400 × 200 picture: the left half dark, the right half bright.
      const c = new OffscreenCanvas(400, 200);
      const g = c.getContext("2d");
      g.fillStyle = "rgb(30, 30, 30)";
      g.fillRect(0, 0, 200, 200);
      g.fillStyle = "rgb(230, 230, 230)";
      g.fillRect(200, 0, 200, 200);
      Q.previewFiles.set("/src/photo.jpg", await c.convertToBlob({ type: "image/png" }));
      // The object: the matte's upper right quarter of the picture.
      const o = Q.newObject("/src/photo.jpg", "Photo", 0.5, 0.5);
      const m = new Uint8Array(1024 * 1024);
      for (let r = 0; r < 512; r++) m.fill(255, r * 1024 + 512, r * 1024 + 1024);
      Q.setMatte(Q.matteKey(o.src, o.q), m, 1024, 1024);
      await Q.ensureObjects("/src/photo.jpg", { ...Q.defaultSettings(), objects: [o] });
      const s = Q.peekSprite(Q.spriteKey(o));
      const at = (x, y) => Array.from(s.data.subarray((y * s.w + x) * 4, (y * s.w + x) * 4 + 4));
      return { w: s.w, h: s.h, own: s.own, foot: s.foot, mid: at(s.w >> 1, s.h >> 2), corner: at(0, 0), scene: Q.peekScene("/src/photo.jpg"), mean: s.mean };
    });
    // The box grows by 4 % of its larger side: x 0.48..1, y 0..0.52 of 400 × 200.
    assert.deepEqual([got.w, got.h, got.own], [208, 104, false]);
    // Only the alpha is cut: the border keeps its developed colour (the dark half).
    assert.equal(got.corner[3], 0);
    assert.ok(got.corner[0] < 60, `the border keeps the dark half's colour: ${got.corner}`);
    assert.equal(got.mid[3], 255);
    assert.ok(got.mid[0] > 200, `the bright half is what was cut: ${got.mid}`);
    assert.ok(Math.abs(got.foot - 0.5 / 0.52) < 0.02, `foot ${got.foot}`);
    assert.deepEqual(got.mean, got.scene);
  });
});
