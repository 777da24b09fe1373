// A tap through the served app's whole subject road, with small generated
// models whose decoder answers a disc around each keep point: the matte must
// sit where the tap was, be written to disk, and come back from there after a
// restart without the models being started. The executable runs from a copy
// in a temporary folder, so that it finds these models in its data folder
// rather than the real ones beside the build's executable.
import { test } from "node:test";
import assert from "node:assert/strict";
import { appForFile, appSkip, openApp } from "./lib/app.mjs";
import { catalogSaved } from "./lib/catalog.mjs";
import { importFolder } from "./lib/page.mjs";
import { developPhoto, matteFile, pictureRect, tapModelsHome, waitForMatte } from "./lib/subject.mjs";

const TAP = [0.3, 0.6];
// The disc's radius: 32 of the 256 mask cells across the picture.
const RADIUS = 32 / 256;

let home;
let exe;
let shoot;

const served = appForFile(() => {
  ({ home, exe, shoot } = tapModelsHome(["butterfly.jpg"]));
  return { home, exe, keep: true, viewport: { width: 1400, height: 900 } };
}, { ready: (run) => importFolder(run.page, shoot, "Imported 1 photo.") });

function assertAroundTap(got, what) {
  assert.ok(got, `${what}: no matte`);
  const [cx, cy] = got.centre;
  assert.ok(Math.abs(cx - TAP[0]) < 0.01 && Math.abs(cy - TAP[1]) < 0.01, `${what}: kept region centred at ${cx}, ${cy}`);
  // A disc of the radius in the model's square, stretched over the picture: π r² of it.
  const area = Math.PI * RADIUS * RADIUS;
  assert.ok(Math.abs(got.kept - area) < area * 0.1, `${what}: kept ${got.kept}, disc ${area}`);
}

test("a tap chosen by hand gives a matte around the tap, written to disk and read back after a restart", { skip: appSkip, timeout: 180_000 }, async () => {
  const { page, errors } = served.run;
  const view = await developPhoto(page, "butterfly.jpg");
  const { at } = await pictureRect(page);
  await page.getByRole("button", { name: "Remove background", exact: true }).first().click();
  await page.getByRole("button", { name: "Fix cut-out", exact: true }).click();
  await page.getByRole("button", { name: "It chose the wrong thing: let me choose" }).click();
  // The empty matte of "let me choose" is made on the queue too; a tap while it is made is ignored.
  assert.ok(await waitForMatte(page, "butterfly.jpg"), "the empty matte of hand mode");
  await view.getByText("Finding the subject…").waitFor({ state: "detached", timeout: 60_000 });
  await page.mouse.click(...at(TAP));
  await page.waitForFunction(() => {
    const q = window.__quillmere;
    return q.store.getState().photos[0].edits.backdrop.points.length === 3;
  });
  const points = await page.evaluate(() => window.__quillmere.store.getState().photos[0].edits.backdrop.points);
  assert.ok(Math.abs(points[0] - TAP[0]) < 0.01 && Math.abs(points[1] - TAP[1]) < 0.01 && points[2] === 1, `tap stored as ${points}`);
  const made = await waitForMatte(page, "butterfly.jpg");
  assertAroundTap(made, "made");
  const file = await matteFile(served.run.app.cacheDir, made.key);
  assert.equal(file.length, 1024 * 1024);
  assert.deepEqual(errors, []);

  await catalogSaved(served.run);
  await served.run.close();
  served.run = await openApp({ home, exe, viewport: { width: 1400, height: 900 } });
  await served.run.page.getByText("1 shown").waitFor({ timeout: 30_000 });
  await developPhoto(served.run.page, "butterfly.jpg");
  const back = await waitForMatte(served.run.page, "butterfly.jpg");
  assert.equal(back.key, made.key);
  assertAroundTap(back, "read back");
  assert.equal(await served.run.page.evaluate(() => window.__quillmere.subject.subjectBackend), "", "the models were not started");
  assert.deepEqual(served.run.errors, []);
});
