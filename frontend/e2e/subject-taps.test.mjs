// A tap through the served app's whole subject road, with small generated
// models whose decoder answers a disc around each keep point: the matte must
// sit where the tap was, be written to disk, and come back from there after a
// restart without the models being started. The executable runs from a copy
// in a temporary folder, so that it finds these models in its data folder
// rather than the real ones beside the build's executable.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { EXE, answerCommand, copyApp, openApp, tempDir } from "./lib/app.mjs";
import { developPhoto, matteFile, pictureRect, waitForMatte } from "./lib/subject.mjs";
import { encoderModel, tapDecoderModel } from "./subject-onnx.mjs";

const PHOTO = join(dirname(fileURLToPath(import.meta.url)), "fixtures", "subject", "butterfly.jpg");
const skip = existsSync(EXE) ? false : `no application at ${EXE}; build it first (or set QM_EXE)`;
const TAP = [0.3, 0.6];
// The disc's radius: 32 of the 256 mask cells across the picture.
const RADIUS = 32 / 256;

let home;
let exe;
let run;

before(async () => {
  if (skip) return;
  home = tempDir();
  exe = copyApp(join(home, "bin"));
  const models = join(home, "data", "com.corvandelith.quillmere", "models");
  mkdirSync(models, { recursive: true });
  writeFileSync(join(models, "subject_encoder.onnx"), encoderModel());
  writeFileSync(join(models, "subject_decoder.onnx"), tapDecoderModel(32));
  mkdirSync(join(home, "shoot"));
  copyFileSync(PHOTO, join(home, "shoot", "butterfly.jpg"));
  run = await openApp({ home, exe, keep: true, viewport: { width: 1400, height: 900 } });
  await answerCommand(run.page, "plugin:dialog|open", join(home, "shoot"));
  await run.page.getByRole("button", { name: "Import folder" }).click();
  await run.page.getByRole("status").filter({ hasText: "Imported 1 photo." }).waitFor({ timeout: 60_000 });
});

after(async () => {
  await run?.close();
});

function assertAroundTap(got, what) {
  assert.ok(got, `${what}: no matte`);
  const [cx, cy] = got.centre;
  assert.ok(Math.abs(cx - TAP[0]) < 0.01 && Math.abs(cy - TAP[1]) < 0.01, `${what}: kept region centred at ${cx}, ${cy}`);
  // A disc of the radius in the model's square, stretched over the picture: π r² of it.
  const area = Math.PI * RADIUS * RADIUS;
  assert.ok(Math.abs(got.kept - area) < area * 0.1, `${what}: kept ${got.kept}, disc ${area}`);
}

test("a tap chosen by hand gives a matte around the tap, written to disk and read back after a restart", { skip, timeout: 180_000 }, async () => {
  const { page, errors } = run;
  const view = await developPhoto(page, "butterfly.jpg");
  const { at } = await pictureRect(page);
  await page.getByRole("button", { name: "Remove background", exact: true }).first().click();
  await page.getByRole("button", { name: "Fix cut-out", exact: true }).click();
  await page.getByRole("button", { name: "It chose the wrong thing: let me choose" }).click();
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
  const file = await matteFile(run.app.cacheDir, made.key);
  assert.equal(file.length, 1024 * 1024);
  assert.deepEqual(errors, []);

  await page.waitForTimeout(1500); // the catalog is saved 600 ms after the last edit
  await run.close();
  run = await openApp({ home, exe, viewport: { width: 1400, height: 900 } });
  await run.page.getByText("1 shown").waitFor({ timeout: 30_000 });
  await developPhoto(run.page, "butterfly.jpg");
  const back = await waitForMatte(run.page, "butterfly.jpg");
  assert.equal(back.key, made.key);
  assertAroundTap(back, "read back");
  assert.equal(await run.page.evaluate(() => window.__quillmere.subject.subjectBackend), "", "the models were not started");
  assert.deepEqual(run.errors, []);
});
