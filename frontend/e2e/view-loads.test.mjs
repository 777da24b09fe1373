// The develop view's loading as a photographer meets it, in the browser
// preview with generated pictures: the full size is loaded once when a zoom
// needs it, a virtual copy keeps the picture on screen, a slow load that ends
// after a quicker one for a later photo is dropped, a shown mask is tinted
// and the before view hides the tint, and "Finding the subject…" stays up
// while the subject is being looked for.
import { test } from "node:test";
import assert from "node:assert/strict";
import { previewForFile } from "./lib/browser.mjs";
import { canvasPixel as canvasColour, importSamples } from "./lib/page.mjs";

const preview = previewForFile();

/** Adds a flat picture of one colour as a photo of the catalog; answers its id. */
const addPicture = (page, id, w, h, colour) =>
  page.evaluate(
    async ({ id, w, h, colour }) => {
      const q = window.__quillmere;
      const c = document.createElement("canvas");
      c.width = w;
      c.height = h;
      const g = c.getContext("2d");
      g.fillStyle = colour;
      g.fillRect(0, 0, w, h);
      // A mark in the middle, so that the picture is not flat to the matte search either.
      g.fillStyle = "#ffffff";
      g.fillRect(w * 0.48, h * 0.45, w * 0.04, h * 0.1);
      q.backend.previewFiles.set("file:" + id, await new Promise((r) => c.toBlob(r, "image/png")));
      const template = q.store.getState().photos[0];
      q.store.addPhotos([{ ...template, id, path: "file:" + id, name: id + ".png", width: w, height: h, raw: false, copyOf: undefined }]);
      return id;
    },
    { id, w, h, colour },
  );

/** The colour drawn at a point of the develop canvas, in CSS pixels from its top-left corner. */
const canvasPixel = async (page, x, y) => (await canvasColour(page, x, y)).slice(0, 3);

/** Waits until the canvas shows `want` (within a few levels) at a point. */
async function waitForColour(page, x, y, want, what) {
  let got = [];
  for (let i = 0; i < 100; i++) {
    got = await canvasPixel(page, x, y);
    if (got.every((v, c) => Math.abs(v - want[c]) <= 3)) return got;
    await page.waitForTimeout(100);
  }
  assert.fail(`${what}: ${got} is not ${want}`);
}

/** Waits until the file of photo `id` has been read `count` times. */
async function waitForReads(page, id, count, what) {
  await page
    .waitForFunction(({ key, count }) => (window.__reads[key] ?? 0) >= count, { key: "file:" + id, count }, { timeout: 15_000 })
    .catch(() => assert.fail(`${what}: the file of ${id} was not read`));
}

/**
 * Follows the decoding of one picture of the preview's files: bitmaps made from
 * its file, or from a bitmap made from it, still being made (`pending`) and
 * made but not yet closed (`open`).
 */
const watchDecodes = (page, key) =>
  page.evaluate((key) => {
    const blob = Map.prototype.get.call(window.__quillmere.backend.previewFiles, key);
    const d = (window.__decodes = { made: 0, pending: 0, open: new Set() });
    const make = window.createImageBitmap.bind(window);
    window.createImageBitmap = (source, ...rest) => {
      const made = make(source, ...rest);
      if (source !== blob && !d.open.has(source)) return made;
      d.made++;
      d.pending++;
      return made.then(
        (bitmap) => {
          d.pending--;
          d.open.add(bitmap);
          return bitmap;
        },
        (err) => {
          d.pending--;
          throw err;
        },
      );
    };
    const close = ImageBitmap.prototype.close;
    ImageBitmap.prototype.close = function () {
      d.open.delete(this);
      return close.call(this);
    };
  }, key);

/**
 * Waits until the watched picture's decoding has ended: every bitmap made from
 * it is closed, dropped as stale or taken by the renderer, which closes what it uploads.
 */
async function decodesEnded(page, what) {
  await page
    .waitForFunction(
      () => {
        const d = window.__decodes;
        return d.made > 0 && d.pending === 0 && d.open.size === 0;
      },
      null,
      { polling: 100, timeout: 30_000 },
    )
    .catch(() => assert.fail(`${what} did not end`));
}

/** Waits for the page to draw a few frames: what a finished load set off has reached the canvas. */
const framesDrawn = (page) =>
  page.evaluate(
    () =>
      new Promise((done) => {
        let left = 3;
        const next = () => (--left === 0 ? setTimeout(done, 0) : requestAnimationFrame(next));
        requestAnimationFrame(next);
      }),
  );

test("develop view: one full-size load, virtual copies, stale loads, the mask tint and the subject wait", { timeout: 240_000 }, async () => {
  const { page, errors } = await preview.open({ width: 1400, height: 900 });
  await importSamples(page, { timeout: 60_000 });

  // Reads of each generated picture, and every time "Opening…" appears on the view.
  await page.evaluate(() => {
    const files = window.__quillmere.backend.previewFiles;
    const get = files.get.bind(files);
    window.__reads = {};
    files.get = (key) => {
      window.__reads[key] = (window.__reads[key] ?? 0) + 1;
      return get(key);
    };
    window.__openings = 0;
    window.__finding = 0;
    new MutationObserver(() => {
      const view = document.querySelector("[data-testid=develop-view]");
      if (!view) return;
      const text = view.textContent;
      if (text.includes("Opening…") && !window.__opening) window.__openings++;
      window.__opening = text.includes("Opening…");
      if (text.includes("Finding the subject…")) window.__finding++;
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const reads = (id) => page.evaluate((id) => window.__reads["file:" + id] ?? 0, id);
  const openings = () => page.evaluate(() => window.__openings);

  // A picture far wider than the first load's 2560 pixels: 100 % loads the full size once.
  await addPicture(page, "wide", 6400, 400, "#2060c0");
  await page.evaluate(() => {
    const s = window.__quillmere.store;
    s.selectOnly("wide");
    s.setModule("develop");
  });
  const view = page.getByTestId("develop-view");
  await view.getByText("Opening…").waitFor({ state: "detached", timeout: 60_000 });
  const box = await view.boundingBox();
  // Left of the middle mark, on the picture at Fit and at 100 %.
  const centre = [box.width * 0.2, box.height / 2];
  await waitForColour(page, ...centre, [32, 96, 192], "the wide picture");
  // The filmstrip's thumbnail reads the file too: count from after it is made.
  // Its read is done once its image shows, as the view's is once "Opening…" has gone.
  await page.locator("button[data-id=wide] img").waitFor({ timeout: 60_000 });
  const first = await reads("wide");
  await view.getByRole("button", { name: "100%" }).click();
  await waitForReads(page, "wide", first + 1, "the full-size load");
  assert.equal(await reads("wide"), first + 1, "100 % loads the full size");
  await view.getByRole("button", { name: "Fit" }).click();
  await view.getByRole("button", { name: "100%" }).click();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, -100);
  // Fixed on purpose: this shows that no second load starts, so there is nothing to wait for.
  await page.waitForTimeout(1500);
  assert.equal(await reads("wide"), first + 1, "and only once per opening");

  // A virtual copy of the open photo shows the loaded picture at once, without "Opening…".
  const before = await openings();
  await page.evaluate(() => window.__quillmere.store.virtualCopy("wide"));
  await page.waitForFunction(() => {
    const s = window.__quillmere.store.getState();
    return s.photos.find((p) => p.id === s.activeId)?.copyOf === "wide";
  });
  // Fixed on purpose: this shows that no "Opening…" comes, so there is nothing to wait for.
  await page.waitForTimeout(800);
  assert.equal(await openings(), before, "no Opening… for a virtual copy");
  await waitForColour(page, ...centre, [32, 96, 192], "the copy shows the same picture");

  // A slow load (a large picture) overtaken by a quick one for the next photo is dropped.
  await addPicture(page, "slow", 7000, 7000, "#c02020");
  await addPicture(page, "quick", 300, 200, "#20a040");
  await watchDecodes(page, "file:slow");
  await page.evaluate(() => {
    const s = window.__quillmere.store;
    s.selectOnly("slow");
    setTimeout(() => s.selectOnly("quick"), 0);
  });
  await waitForColour(page, ...centre, [32, 160, 64], "the quick photo");
  await page.waitForFunction(() => (window.__reads["file:slow"] ?? 0) >= 1);
  await decodesEnded(page, "the slow load");
  await framesDrawn(page);
  await waitForColour(page, ...centre, [32, 160, 64], "still the quick photo after the slow load ended");

  // A radial mask with its coverage shown is tinted red in the middle; the before view drops the tint.
  // Well inside the oval's core, beside the middle mark.
  const inner = [box.width / 2 - 100, box.height / 2];
  const plain = await canvasPixel(page, ...inner);
  await page.getByRole("button", { name: /Radial$/ }).first().click();
  let tinted = plain;
  for (let i = 0; i < 150 && tinted[0] - plain[0] < 40; i++) {
    await page.waitForTimeout(100);
    tinted = await canvasPixel(page, ...inner);
  }
  assert.ok(tinted[0] - plain[0] >= 40, `shown mask tinted red: ${plain} -> ${tinted}`);
  await page.getByRole("button", { name: "Before", exact: true }).click();
  await waitForColour(page, ...inner, plain, "no tint in the before view");
  assert.equal(await view.getByRole("slider").count(), 0, "no mask handles in the before view");
  await page.getByRole("button", { name: "Before", exact: true }).click();
  await page.keyboard.press("Escape");

  // Removing the background shows "Finding the subject…" until the search ends (here it fails: no models).
  await page.evaluate(() => (window.__finding = 0));
  await page.getByRole("button", { name: "Remove background", exact: true }).first().click();
  await page.getByRole("status").filter({ hasText: /^The subject could not be found: / }).waitFor({ timeout: 30_000 });
  assert.ok((await page.evaluate(() => window.__finding)) > 0, "Finding the subject… was shown while the search ran");
  assert.equal(await view.getByText("Finding the subject…").count(), 0);
  assert.deepEqual(errors, []);
});
