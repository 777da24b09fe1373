// The subject tools with the real model files that setup builds beside the
// executable, in the served app: "Remove background" on two photos with a clear
// subject, the matte written to disk and read back after a restart without the
// models, a keep tap and a remove tap, and an object cut from one photo added
// to the other with its shadow.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { EXE, appForFile, appSkip, openApp, tempDir } from "./lib/app.mjs";
import { catalogSaved } from "./lib/catalog.mjs";
import { developPixels, importFolder } from "./lib/page.mjs";
import { addObjectFrom, developPhoto, matteFile, matteStats, pictureRect, waitForMatte } from "./lib/subject.mjs";

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), "fixtures", "subject");
const BOXES = JSON.parse(readFileSync(join(FIXTURES, "subjects.json"), "utf8"));
const MODELS = join(dirname(EXE), "models");
const skip =
  appSkip ||
  (existsSync(join(MODELS, "subject_encoder.onnx"))
    ? false
    : `no subject models in ${MODELS}; scripts/setup builds them (bash scripts/models/build)`);

// Share of the matte's full value: the subject's inner box keeps at least KEPT
// of it on average, the band along the picture's edge at most REMOVED.
const KEPT = 0.75;
const REMOVED = 0.2;
const BAND = 0.06;

let home;
// Where the butterfly lies on the develop canvas, measured before its background goes.
let butterflyRect;

const served = appForFile(() => {
  home = tempDir();
  const shoot = join(home, "shoot");
  mkdirSync(shoot);
  for (const name of Object.keys(BOXES)) copyFileSync(join(FIXTURES, name), join(shoot, name));
  return { home, keep: true, viewport: { width: 1400, height: 900 } };
}, { skip, ready: (run) => importFolder(run.page, join(home, "shoot"), "Imported 2 photos.") });

// A fingerprint of every byte the develop canvas shows, taken in the page.
const CANVAS_PRINT = `(() => {
  const c = document.querySelector("[data-testid=develop-view] canvas");
  const t = document.createElement("canvas");
  t.width = c.width;
  t.height = c.height;
  const g = t.getContext("2d");
  g.drawImage(c, 0, 0);
  const d = g.getImageData(0, 0, t.width, t.height).data;
  let h = 2166136261;
  for (let i = 0; i < d.length; i++) h = Math.imul(h ^ d[i], 16777619);
  return h;
})()`;

const canvasPrint = (page) => page.evaluate(CANVAS_PRINT);

/** Waits until the develop canvas no longer shows the drawing `print` was taken of: the view has drawn `what`. */
async function redrawn(page, print, what) {
  await page
    .waitForFunction(`${CANVAS_PRINT} !== ${print}`, null, { polling: 100, timeout: 15_000 })
    .catch(() => assert.fail(`the develop view did not draw ${what}`));
}

const regionsOf = (name) => ({ core: { box: BOXES[name].core }, band: { band: BAND } });

async function removeBackground(t, page, name) {
  const view = await developPhoto(page, name);
  if (name === "butterfly.jpg") butterflyRect = await pictureRect(page);
  const started = Date.now();
  await page.getByRole("button", { name: "Remove background", exact: true }).first().click();
  const got = await waitForMatte(page, name, regionsOf(name), 180_000);
  t.diagnostic(`${name}: subject found in ${Date.now() - started} ms`);
  await view.getByText("Finding the subject…").waitFor({ state: "detached", timeout: 10_000 });
  assert.ok(got, `${name}: no matte in the store`);
  t.diagnostic(`${name}: core ${got.core.toFixed(3)} band ${got.band.toFixed(3)}`);
  assert.ok(got.core >= KEPT, `${name}: the subject's inner box keeps ${got.core.toFixed(3)}`);
  assert.ok(got.band <= REMOVED, `${name}: the edge band keeps ${got.band.toFixed(3)}`);
  return got;
}

test("Remove background cuts the subject out of two photos and writes its matte", { skip, timeout: 300_000 }, async (t) => {
  const { page, errors } = served.run;
  // As in the window, whose web view offers no shared memory: the models run on one thread in both.
  assert.equal(await page.evaluate(() => globalThis.crossOriginIsolated), false, "the served page is not cross-origin isolated");
  for (const name of Object.keys(BOXES)) {
    const got = await removeBackground(t, page, name);
    const bytes = await matteFile(served.run.app.cacheDir, got.key);
    assert.equal(bytes.length, 1024 * 1024);
  }
  assert.deepEqual(errors, []);
});

test("after a restart the matte is read back without the models; a keep and a remove tap move it", { skip, timeout: 300_000 }, async (t) => {
  const name = "butterfly.jpg";
  await catalogSaved(served.run);
  await served.run.close();
  served.run = await openApp({ home, viewport: { width: 1400, height: 900 } });
  const { page, errors } = served.run;
  await page.getByText("2 shown").waitFor({ timeout: 30_000 });
  const view = await developPhoto(page, name);
  const before = await waitForMatte(page, name, regionsOf(name));
  assert.ok(before, "the matte came back from disk");
  assert.ok(before.core >= KEPT && before.band <= REMOVED, `read back: core ${before.core} band ${before.band}`);
  assert.equal(await page.evaluate(() => window.__quillmere.subject.subjectBackend), "", "the models were not started");

  const { at } = butterflyRect;
  const spots = { keep: { disc: [...BOXES[name].keep, 0.03] }, remove: { disc: [...BOXES[name].remove, 0.03] } };
  await page.getByRole("button", { name: "Fix cut-out", exact: true }).click();
  const overlay = page.getByRole("application", { name: "Tap the photo to correct the cut-out" });
  await overlay.waitFor();
  const start = await matteStats(page, name, spots);

  // The first tap after the restart runs the encoder and the automatic search: the view says it is working.
  await page.mouse.click(...at(BOXES[name].keep));
  await view.getByText("Finding the subject…").waitFor({ timeout: 5_000 });
  assert.equal(await overlay.evaluate((e) => e.style.cursor), "progress");
  // The same encoder run as the first "Remove background", given the same time: it took over 120 s under heavy load.
  await view.getByText("Finding the subject…").waitFor({ state: "detached", timeout: 180_000 });
  const kept = await matteStats(page, name, spots);
  assert.ok(kept, "the matte of the tapped prompts is in the store");
  t.diagnostic(`keep tap: ${start.keep.toFixed(3)} → ${kept.keep.toFixed(3)}`);
  assert.ok(kept.keep > start.keep + 0.3, `the keep tap's spot goes from ${start.keep} to ${kept.keep}`);

  await page.getByRole("button", { name: "－ Remove" }).click();
  await page.mouse.click(...at(BOXES[name].remove));
  await page.waitForFunction(
    (n) => window.__quillmere.store.getState().photos.find((p) => p.name === n).edits.backdrop.points.length === 15,
    name,
    { timeout: 30_000 },
  );
  const removed = await waitForMatte(page, name, spots);
  t.diagnostic(`remove tap: ${kept.remove.toFixed(3)} → ${removed.remove.toFixed(3)}`);
  assert.ok(removed.remove < kept.remove - 0.3, `the remove tap's spot goes from ${kept.remove} to ${removed.remove}`);
  assert.ok(removed.keep > kept.keep - 0.1, "the keep tap's spot stays kept");
  assert.deepEqual(errors, []);
});

test("an object cut from the second photo appears in the first with its shadow", { skip, timeout: 300_000 }, async (t) => {
  const { page, errors } = served.run;
  const view = await developPhoto(page, "butterfly.jpg");
  // The shadow falls on the photo's own ground, so the background goes back first.
  const cutOut = await canvasPrint(page);
  await page.getByRole("button", { name: "Background removed", exact: true }).click();
  await redrawn(page, cutOut, "the background back");
  const snapshot = async () => (await developPixels(page)).data;
  const without = await snapshot();
  const withoutPrint = await canvasPrint(page);
  const started = Date.now();
  await addObjectFrom(page, "apple.jpg");
  await view.getByText("Cutting out the object…").waitFor({ state: "detached", timeout: 10_000 });
  t.diagnostic(`object cut out in ${Date.now() - started} ms`);
  await redrawn(page, withoutPrint, "the object");
  const placed = await snapshot();
  const placedPrint = await canvasPrint(page);
  await page.getByLabel("Shadow on the ground").check();
  await redrawn(page, placedPrint, "the shadow");
  const shaded = await snapshot();

  const luma = (d, i) => 0.3 * d[i] + 0.59 * d[i + 1] + 0.11 * d[i + 2];
  let object = 0;
  let shadow = 0;
  for (let i = 0; i < without.length; i += 4) {
    // The apple is red where the butterfly photo is green, black or white.
    const red = placed[i] - Math.max(placed[i + 1], placed[i + 2]);
    const redBefore = without[i] - Math.max(without[i + 1], without[i + 2]);
    if (red > 60 && redBefore < 30) object++;
    if (luma(shaded, i) < luma(placed, i) - 12) shadow++;
  }
  const area = without.length / 4;
  t.diagnostic(`object pixels ${object}, shadow pixels ${shadow} of ${area}`);
  assert.ok(object > area * 0.01, `the apple shows on ${object} pixels`);
  assert.ok(shadow > area * 0.003, `its shadow darkens ${shadow} pixels`);
  assert.deepEqual(errors, []);
});
