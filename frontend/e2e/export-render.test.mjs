// Edited thumbnails and exports drawn by the real renderer in headless Chromium
// (software GPU), as the browser preview runs them: sizes after crops and
// limits, the encoded files the web view makes, and a failure that does not
// stop the queue.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { bundle, openPage, skipReason, srcModule } from "./lib/browser.mjs";
import { brushedThumbBesideCanvas } from "./lib/thumbs.mjs";

const code = () =>
  bundle(
    [
      `export * from ${srcModule("export/render.ts")};`,
      `export { previewFiles } from ${srcModule("backend/source.ts")};`,
      `export { defaultSettings, mergeSettings } from ${srcModule("develop/settings.ts")};`,
      `export { baseThumb } from ${srcModule("backend/source.ts")};`,
    ],
  );

let browser;
let page;
before(async () => {
  if (skipReason) return;
  browser = await openPage(await code(), { acceptDownloads: true });
  page = browser.page;
  // A 1200 × 800 mid-grey picture with a white left half, held as a preview file.
  await page.evaluate(async () => {
    const c = document.createElement("canvas");
    c.width = 1200;
    c.height = 800;
    const g = c.getContext("2d");
    g.fillStyle = "#808080";
    g.fillRect(0, 0, 1200, 800);
    g.fillStyle = "#ffffff";
    g.fillRect(0, 0, 600, 800);
    const blob = await new Promise((r) => c.toBlob(r, "image/png"));
    globalThis.QM.previewFiles.set("demo:1", blob);
    globalThis.photo = (edits, extra = {}) => ({
      id: "p" + Math.random(),
      path: "demo:1",
      name: "Sample_0001.jpg",
      rating: 4,
      flag: 0,
      label: "",
      keywords: [],
      snapshots: [],
      modified: 1_700_000_000,
      edits: globalThis.QM.mergeSettings(globalThis.QM.defaultSettings(), edits),
      ...extra,
    });
    globalThis.decode = async (blob) => {
      const b = await createImageBitmap(blob);
      const c2 = document.createElement("canvas");
      c2.width = b.width;
      c2.height = b.height;
      const g2 = c2.getContext("2d");
      g2.drawImage(b, 0, 0);
      const px = (x, y) => Array.from(g2.getImageData(x, y, 1, 1).data.slice(0, 3));
      return { w: b.width, h: b.height, left: px(2, Math.floor(b.height / 2)), right: px(b.width - 3, Math.floor(b.height / 2)) };
    };
  });
});
after(async () => {
  await browser?.close();
});

describe("edited thumbnails and exports in the browser preview", { skip: skipReason || false }, () => {
  it("an edited thumbnail is the base thumbnail's picture cropped and turned, with the edits drawn", async () => {
    const got = await page.evaluate(async () => {
      const Q = globalThis.QM;
      const base = await (await fetch(await Q.thumbFor(globalThis.photo({})))).blob();
      const p = globalThis.photo({ crop: { x: 0.25, y: 0, w: 0.5, h: 1 }, rot: 1, exposure: -1 });
      const edited = await (await fetch(await Q.thumbFor(p))).blob();
      return { base: await globalThis.decode(base), edited: await globalThis.decode(edited), type: edited.type };
    });
    assert.deepEqual([got.base.w, got.base.h], [512, 341]);
    // A quarter turn stands the picture up (341 × 512); the crop then keeps half its width.
    assert.deepEqual([got.edited.w, got.edited.h], [171, 512]);
    assert.equal(got.type, "image/jpeg");
    // A stop darker: the grey is well below its base value.
    assert.ok(got.base.right[0] > 120 && got.edited.left[0] < 100, JSON.stringify(got));
  });

  it("an edited thumbnail with brushed masks read back and encoded on the page, where no worker runs, is the renderer's canvas", async () => {
    const got = await page.evaluate(brushedThumbBesideCanvas, { photo: await page.evaluate(() => globalThis.photo({})), modules: "bundle" });
    assert.deepEqual(got.size.slice(0, 2), got.size.slice(2), JSON.stringify(got));
    assert.ok(got.mean < 0.5 && got.most <= 4, JSON.stringify(got));
    // Upright: the mask darkens the top, not the bottom.
    assert.ok(got.top < got.mirrored - 30, JSON.stringify(got));
  });

  it("a JPEG export at a long edge downloads under its template name at that size", async () => {
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.evaluate(() =>
        globalThis.QM.exportPhoto(globalThis.photo({ contrast: 10 }, { copyName: "Copy 2" }), 3, {
          format: "jpeg",
          quality: 80,
          longEdge: 300,
          template: "{seq}-{name}-{rating}",
          dir: "Downloads",
          depth: 8,
          meta: "all",
        }),
      ),
    ]);
    assert.equal(download.suggestedFilename(), "0003-Sample_0001-Copy2-4.jpg");
    const bytes = readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff]);
    const size = await page.evaluate(async (b64) => {
      const blob = await (await fetch("data:image/jpeg;base64," + b64)).blob();
      const d = await globalThis.decode(blob);
      return [d.w, d.h];
    }, bytes.toString("base64"));
    assert.deepEqual(size, [300, 200]);
  });

  it("a photo that cannot be read fails with its message, and the next export still runs", async () => {
    const got = await page.evaluate(async () => {
      const Q = globalThis.QM;
      const settings = { format: "png", quality: 90, longEdge: 64, template: "{name}", dir: "", depth: 8, meta: "all" };
      const failed = await Q.exportPhoto(globalThis.photo({}, { path: "demo:gone" }), 1, settings).then(
        () => "no failure",
        (e) => e.message,
      );
      const r = Q.sharedRenderer();
      const after = [r.seeThrough, r.canvas.width, r.canvas.height, r.hasSource];
      const next = await Q.exportPhoto(globalThis.photo({}), 2, settings);
      return { failed, after, next };
    });
    assert.equal(got.failed, "This picture is no longer available.");
    assert.deepEqual(got.after, ["checker", 1, 1, false]);
    assert.equal(got.next, "Sample_0001.png");
  });
});
