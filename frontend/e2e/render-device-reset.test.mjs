// A graphics device reset in the installed app against `quillmere --serve`,
// brought about with WEBGL_lose_context: exports attempted while the device is
// gone fail with one clear message and write nothing, and the develop view
// says the device was reset; once it is back, exports
// carry the picture again, the develop view draws the photo again, the
// subject tools' renderer works again, and thumbnails that waited for it arrive.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { appForFile, appSkip } from "./lib/app.mjs";
import { developFirst, developPixels, importSamples } from "./lib/page.mjs";

const RESET = "The picture could not be drawn: the graphics device was reset.";

const served = appForFile({ viewport: { width: 1400, height: 900 } });

/** Exports the open photo through the render module; resolves to {ok, path} or {ok: false, message}. */
const exportOpen = (page, dir, format, depth = 8) =>
  page.evaluate(
    async ({ dir, format, depth }) => {
      const q = window.__quillmere;
      const s = q.store.getState();
      const photo = s.photos.find((p) => p.id === s.activeId);
      const settings = { format, quality: 90, longEdge: 600, template: "{name}", dir, depth, meta: "none" };
      try {
        return { ok: true, path: await q.render.exportPhoto(photo, 1, settings) };
      } catch (err) {
        return { ok: false, message: err instanceof Error ? err.message : String(err) };
      }
    },
    { dir, format, depth },
  );

/** Mean and spread of a picture file's pixels, decoded by the page. */
const pictureLevels = (page, bytes) =>
  page.evaluate(async (b64) => {
    const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bmp = await createImageBitmap(new Blob([data]));
    const c = new OffscreenCanvas(64, 64);
    const g = c.getContext("2d");
    g.drawImage(bmp, 0, 0, 64, 64);
    const px = g.getImageData(0, 0, 64, 64).data;
    let sum = 0, max = 0;
    for (let i = 0; i < px.length; i += 4) {
      const v = (px[i] + px[i + 1] + px[i + 2]) / 3;
      sum += v;
      max = Math.max(max, v);
    }
    return { mean: sum / (px.length / 4), max };
  }, Buffer.from(bytes).toString("base64"));

/** The colour at the middle of the develop canvas. */
async function middlePixel(page) {
  const canvas = await developPixels(page);
  return canvas.at(canvas.width >> 1, canvas.height >> 1);
}

test("a lost graphics device fails exports clearly, and everything draws again once it is back", { skip: appSkip, timeout: 300_000 }, async () => {
  const { page, errors, app } = served.run;
  await importSamples(page);
  const view = await developFirst(page);
  const out = join(app.home, "exports");
  mkdirSync(out, { recursive: true });

  // The export renderer: every kind of export fails while the device is gone, and nothing is written.
  await page.evaluate(() => {
    window.__lost = window.__quillmere.render.sharedRenderer().gl.getExtension("WEBGL_lose_context");
    window.__lost.loseContext();
  });
  for (const [format, depth] of [["jpeg", 8], ["png", 8], ["tiff", 16], ["webp", 8]]) {
    const r = await exportOpen(page, out, format, depth);
    assert.deepEqual(r, { ok: false, message: RESET }, `${format} ${depth}`);
  }
  assert.deepEqual(readdirSync(out), []);

  // Back again: the same renderer exports the picture, not a black frame.
  await page.evaluate(() => window.__lost.restoreContext());
  await page.waitForFunction(() => !window.__quillmere.render.sharedRenderer().lost);
  const jpeg = await exportOpen(page, out, "jpeg");
  assert.equal(jpeg.ok, true, jpeg.message);
  const levels = await pictureLevels(page, readFileSync(jpeg.path));
  assert.ok(levels.mean > 20 && levels.max > 60, JSON.stringify(levels));
  const tiff = await exportOpen(page, out, "tiff", 16);
  assert.equal(tiff.ok, true, tiff.message);

  // The develop view: lost, then restored, it loads the photo again and draws it.
  await page.waitForTimeout(300);
  const drawn = await middlePixel(page);
  await page.evaluate(() => {
    const gl = document.querySelector("[data-testid=develop-view] canvas").getContext("webgl2");
    window.__viewLost = gl.getExtension("WEBGL_lose_context");
    window.__viewLost.loseContext();
  });
  // While it is gone the view says so instead of showing its last frame as if it were live.
  await view.getByText(RESET, { exact: true }).waitFor({ timeout: 10_000 });
  await page.evaluate(() => window.__viewLost.restoreContext());
  await view.getByText(RESET, { exact: true }).waitFor({ state: "detached", timeout: 10_000 });
  let again = [];
  for (let i = 0; i < 100; i++) {
    await page.waitForTimeout(100);
    again = await middlePixel(page);
    if (again.slice(0, 3).every((v, k) => Math.abs(v - drawn[k]) <= 2)) break;
  }
  assert.deepEqual(again.slice(0, 3).map((v, k) => Math.abs(v - drawn[k]) <= 2), [true, true, true], `${drawn} vs ${again}`);

  // The subject tools' renderer: a job while the device is gone fails with the message, and works once it is back.
  const subject = await page.evaluate(async () => {
    const q = window.__quillmere;
    const path = q.store.photoById(q.store.getState().activeId).path;
    const settings = q.store.photoById(q.store.getState().activeId).edits;
    let lose;
    let renderer;
    await q.subject.withEngine(path, 256, (r) => {
      renderer = r;
      lose = r.gl.getExtension("WEBGL_lose_context");
    });
    lose.loseContext();
    const failed = await q.subject.withEngine(path, 256, (r) => r.renderPixels(settings, 8, 8)).then(
      () => "drawn",
      (e) => e.message,
    );
    lose.restoreContext();
    // The restore arrives as an event, and the renderer rebuilds on it.
    for (let i = 0; i < 500 && renderer.lost; i++) await new Promise((resolve) => setTimeout(resolve, 20));
    const px = await q.subject.withEngine(path, 256, (r) => Array.from(r.renderPixels(settings, 8, 8)));
    return { failed, brightest: Math.max(...px.filter((_, i) => i % 4 !== 3)) };
  });
  assert.equal(subject.failed, RESET);
  assert.ok(subject.brightest > 60, JSON.stringify(subject));

  // Thumbnails asked for while the device is gone wait for it rather than read "Cannot read", and arrive once it is back.
  const edited = await page.evaluate(() => {
    const q = window.__quillmere;
    window.__lost.loseContext();
    const ids = q.store.getState().photos.slice(1, 4).map((p) => p.id);
    for (const id of ids) q.store.edit(id, { exposure: 1 }, "Exposure");
    return ids;
  });
  await page.getByRole("button", { name: "Library", exact: true }).click();
  const tiles = edited.map((id) => page.locator(`[data-id="${id}"]`).first());
  await tiles[0].waitFor();
  // Each tile asks for its thumbnail once it is on screen; asking again while
  // that request is under way joins it, so these settle once the tiles' own
  // requests have failed for the reset.
  const asked = await page.evaluate(async (ids) => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
    const q = window.__quillmere;
    return Promise.all(ids.map((id) => q.render.thumbFor(q.store.photoById(id)).then(() => "drawn", (e) => e.message)));
  }, edited);
  assert.deepEqual(asked, edited.map(() => RESET));
  for (const tile of tiles) {
    assert.equal(await tile.getByText("Cannot read").count(), 0);
    assert.equal(await tile.locator("img").count(), 0, "no thumbnail can be drawn while the device is gone");
  }
  await page.evaluate(() => window.__lost.restoreContext());
  for (const [i, tile] of tiles.entries()) {
    await tile.locator("img").waitFor({ timeout: 30_000 });
    const same = await page.evaluate(
      async ({ id, src }) => {
        const q = window.__quillmere;
        return (await q.render.thumbFor(q.store.photoById(id))) === src;
      },
      { id: edited[i], src: await tile.locator("img").getAttribute("src") },
    );
    assert.ok(same, "the tile shows the edited thumbnail");
  }
  assert.deepEqual(errors, []);
});
