// The subject tools in the installed app against `quillmere --serve` when the
// model files are not there: removing the background (from the panel and from
// the header), a subject mask and an added object each leave the photo's
// settings, its history and its thumbnail as they were, and the toast carries
// the backend's message about the missing model rather than blaming the photo.
// Model files that are there but damaged say so, and that setup builds them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { appForFile, appSkip, callInPage, copyApp, tempDir } from "./lib/app.mjs";
import { developFirst, importSamples, openPhotoHistory } from "./lib/page.mjs";
import { decoderModel, encoderModel } from "./subject-onnx.mjs";

// A copy of the application away from the build's models folder, so the models are really missing.
const served = appForFile(() => {
  const home = tempDir();
  return { home, exe: copyApp(join(home, "bin")), viewport: { width: 1400, height: 900 } };
});

/** The open photo's settings text, its history length and position. */
async function state(page) {
  const { edits, labels, index } = await openPhotoHistory(page);
  return { edits: JSON.stringify(edits), steps: labels.length, index };
}

/** Waits for a toast matching `pattern`, then for it to go, so the next one can be told apart. */
async function toastOf(page, pattern) {
  const t = page.getByRole("status").filter({ hasText: pattern });
  await t.waitFor({ timeout: 30_000 });
  const text = await t.innerText();
  await t.waitFor({ state: "detached", timeout: 10_000 });
  return text;
}

test("subject tools without model files change nothing and say the models are missing", { skip: appSkip, timeout: 300_000 }, async () => {
  const { page, errors } = served.run;
  await importSamples(page);

  // As in the window: the served page is not cross-origin isolated.
  assert.equal(await page.evaluate(() => globalThis.crossOriginIsolated), false);

  const probe = await callInPage(page, "model_file", { name: "subject_encoder.onnx" });
  assert.equal(probe.ok, false, "the models must be missing for this test");
  assert.match(probe.text, /^The subject model is missing \(/);

  const view = await developFirst(page);
  const start = await state(page);
  const missing = /The subject model is missing \(/;

  // "Remove background": the header toggle, then the panel's button.
  const header = page.getByRole("button", { name: "Remove background", exact: true }).first();
  await header.click();
  const first = await toastOf(page, /^The subject could not be found: /);
  assert.match(first, missing);
  assert.deepEqual(await state(page), start);
  assert.equal(await page.getByRole("button", { name: "Background removed" }).count(), 0);
  await page.getByRole("button", { name: "Remove background", exact: true }).last().click();
  assert.match(await toastOf(page, /^The subject could not be found: /), missing);
  assert.deepEqual(await state(page), start);

  // A subject mask never enters the settings.
  await page.getByRole("button", { name: "✦ Subject", exact: true }).click();
  assert.match(await toastOf(page, /^The subject could not be found: /), missing);
  assert.deepEqual(await state(page), start);

  // An added object is cut out first; the toast names the models, not the source photo.
  await page.getByRole("button", { name: "Add object", exact: true }).click();
  const picker = page.getByRole("dialog");
  await picker.waitFor();
  await picker.locator("button[title]").nth(1).click();
  const added = await toastOf(page, /could not be added: /);
  assert.match(added, missing);
  assert.doesNotMatch(added, /could not be opened/);
  assert.deepEqual(await state(page), start);

  // Its thumbnail is still the photo's own.
  await page.getByRole("button", { name: "Library", exact: true }).click();
  const tile = page.locator("[data-id]").first();
  await tile.locator("img").waitFor({ timeout: 30_000 });
  assert.equal(await tile.getByText("Cannot read").count(), 0);
  assert.deepEqual(errors, []);
});

test("damaged model files say so and that setup builds them again, with the runtime's reason", { skip: appSkip, timeout: 300_000 }, async () => {
  const { page, errors, app } = served.run;
  const models = join(app.dataDir, "models");
  mkdirSync(models, { recursive: true });
  await developFirst(page);
  const start = await state(page);
  const encoder = encoderModel();
  const decoder = decoderModel();
  const page404 = new TextEncoder().encode("<!doctype html><title>Not Found</title>");
  // Each start reads the files afresh, so one run of the app tries every case.
  for (const [what, files, named, code] of [
    ["a web page saved as the decoder", { encoder, decoder: page404 }, "subject_decoder.onnx", 7],
    ["an encoder cut short", { encoder: encoder.subarray(0, encoder.length >> 1), decoder }, "subject_encoder.onnx", 7],
    ["two empty files", { encoder: new Uint8Array(0), decoder: new Uint8Array(0) }, "subject_decoder.onnx", 2],
  ]) {
    writeFileSync(join(models, "subject_encoder.onnx"), files.encoder);
    writeFileSync(join(models, "subject_decoder.onnx"), files.decoder);
    await page.getByRole("button", { name: "Remove background", exact: true }).last().click();
    const text = await toastOf(page, /^The subject could not be found: /);
    assert.ok(
      text.startsWith(`The subject could not be found: The subject model files are damaged; setup builds them again. ${named}: Can't create a session. ERROR_CODE: ${code}, ERROR_MESSAGE: `),
      `${what}: ${text}`,
    );
    assert.deepEqual(await state(page), start, what);
  }
  assert.deepEqual(errors, []);
});
