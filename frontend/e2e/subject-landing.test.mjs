// A subject mask whose matte is still being found lands on the photo's
// settings as they are when the matte arrives, against `quillmere --serve`:
// edits made while it was being found stay, and it takes one history step.
// The stored matte file stands in for the models and is held back until the
// test lets it through.
import { test } from "node:test";
import assert from "node:assert/strict";
import { gzipSync } from "node:zlib";
import { appForFile, appSkip } from "./lib/app.mjs";
import { developFirst, importSamples, openPhotoHistory } from "./lib/page.mjs";


const served = appForFile({ viewport: { width: 1400, height: 900 } });

/** The open photo's settings and the labels of its history up to where it stands. */
async function state(page) {
  const { edits, labels, index } = await openPhotoHistory(page);
  return { edits, labels: labels.slice(0, index + 1) };
}

test("edits made while a subject mask is being found survive its landing", { skip: appSkip, timeout: 300_000 }, async () => {
  const { page, errors } = served.run;
  const matte = gzipSync(Buffer.alloc(1024 * 1024, 255));
  const held = [];
  let open = false;
  const answer = (route) => route.fulfill({ status: 200, contentType: "application/octet-stream", body: matte });
  await page.route("**/ipc/matte_get", (route) => (open ? answer(route) : held.push(route)));

  await importSamples(page);
  const view = await developFirst(page);

  const masks = page.locator("div.border-b").filter({ has: page.getByText("Masks", { exact: true }) });
  await masks.getByRole("button", { name: "◯ Radial", exact: true }).click();
  await masks.getByRole("button", { name: "✦ Subject", exact: true }).click();
  await view.getByText("Finding the subject…").waitFor({ timeout: 30_000 });
  const start = await state(page);
  assert.equal(start.edits.masks.length, 1, "the subject mask waits for its matte");

  // Meanwhile: the radial mask's amount from its slider, and the photo's exposure.
  await masks.getByRole("slider", { name: "Amount" }).fill("40");
  await page.evaluate(() => {
    const q = window.__quillmere;
    q.store.edit(q.store.getState().activeId, { exposure: 0.5 }, "Exposure");
  });

  assert.ok(held.length > 0, "the matte was asked for");
  open = true;
  for (const route of held) await answer(route);
  await view.getByText("Finding the subject…").waitFor({ state: "detached", timeout: 30_000 });

  const end = await state(page);
  assert.equal(end.edits.exposure, 0.5);
  assert.deepEqual(
    end.edits.masks.map((m) => [m.parts[0].shape.type, m.amount]),
    [
      ["radial", 40],
      ["subject", 100],
    ],
  );
  assert.deepEqual(end.labels.slice(start.labels.length), ["Mask amount", "Exposure", "Add subject 1"]);
  assert.deepEqual(errors, []);
});
