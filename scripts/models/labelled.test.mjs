// How well the automatic cut-out finds the subject of ten labelled photos: the
// served app finds each photo's subject as "Remove background" does, and the
// matte's overlap with the hand-drawn mask (intersection over union) is
// measured. The mean must stay above a floor a little under what the models
// built by setup reach, so that a change to the model pair that cuts worse
// fails here. QM_SUBJECT_MODELS=folder scores the model files in that folder
// instead, to compare candidate pairs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { EXE, appForFile, copyApp, tempDir } from "../../frontend/e2e/lib/app.mjs";
import { importFolder } from "../../frontend/e2e/lib/page.mjs";

const LABELLED = join(dirname(fileURLToPath(import.meta.url)), "labelled");
const NAMES = readdirSync(LABELLED).filter((n) => n.endsWith(".jpg")).sort();
const MODELS = process.env.QM_SUBJECT_MODELS ?? join(dirname(EXE), "models");
// The models setup builds reach a mean of 0.644; the pair before them reached 0.555.
const FLOOR = 0.62;

const skip = !existsSync(EXE)
  ? `no application at ${EXE}; build it first (or set QM_EXE)`
  : existsSync(join(MODELS, "subject_encoder.onnx"))
    ? false
    : `no subject models in ${MODELS}; scripts/setup builds them (bash scripts/models/build)`;

let home;
const served = appForFile(() => {
  home = tempDir();
  const shoot = join(home, "shoot");
  mkdirSync(shoot);
  for (const name of NAMES) copyFileSync(join(LABELLED, name), join(shoot, name));
  if (!process.env.QM_SUBJECT_MODELS) return { home, viewport: { width: 1200, height: 800 } };
  // A copy of the application away from the built models, with the candidates in its data folder.
  const models = join(home, "data", "com.corvandelith.quillmere", "models");
  mkdirSync(models, { recursive: true });
  for (const f of ["subject_encoder.onnx", "subject_decoder.onnx"]) copyFileSync(join(MODELS, f), join(models, f));
  return { home, exe: copyApp(join(home, "bin")), viewport: { width: 1200, height: 800 } };
}, { skip, ready: (run) => importFolder(run.page, join(home, "shoot"), `Imported ${NAMES.length} photos.`) });

/** The hand-drawn mask stretched over the 1024 × 1024 matte grid, as the model input stretches the photo. */
function handMask(name) {
  const r = spawnSync("convert", [join(LABELLED, name.replace(/\.jpg$/, ".mask.png")), "-filter", "point", "-resize", "1024x1024!", "-depth", "8", "gray:-"], {
    maxBuffer: 1 << 22,
  });
  assert.equal(r.status, 0, String(r.stderr));
  return r.stdout;
}

/** The photo's automatic matte, found in the page as the background removal finds it, as base64. */
function automaticMatte(page, name) {
  return page.evaluate(async (name) => {
    const q = window.__quillmere;
    const photo = q.store.getState().photos.find((p) => p.name === name);
    const prompts = { auto: true, points: [] };
    await q.subject.ensureOne(photo.path, prompts);
    const m = q.masks.peekMatte(q.masks.matteKey(photo.path, prompts));
    let text = "";
    for (let i = 0; i < m.data.length; i += 0x8000) text += String.fromCharCode(...m.data.subarray(i, i + 0x8000));
    return btoa(text);
  }, name);
}

test("the automatic cut-out overlaps the hand-drawn subjects of ten photos", { skip, timeout: 900_000 }, async (t) => {
  const { page, errors } = served.run;
  const ious = [];
  for (const name of NAMES) {
    const matte = Buffer.from(await automaticMatte(page, name), "base64");
    const hand = handMask(name);
    assert.equal(matte.length, hand.length);
    let both = 0;
    let either = 0;
    for (let i = 0; i < matte.length; i++) {
      const a = matte[i] >= 128;
      const b = hand[i] >= 128;
      if (a && b) both++;
      if (a || b) either++;
    }
    ious.push(both / either);
    t.diagnostic(`${name}: IoU ${(both / either).toFixed(3)}`);
  }
  const mean = ious.reduce((a, b) => a + b) / ious.length;
  t.diagnostic(`mean IoU ${mean.toFixed(3)} with the models in ${MODELS}`);
  assert.ok(mean >= FLOOR, `mean IoU ${mean.toFixed(3)} is under ${FLOOR}`);
  assert.deepEqual(errors, []);
});
