// A subject mask whose matte is still being found lands on the photo's
// settings as they are when the matte arrives, against `quillmere --serve`:
// edits made while it was being found stay, and it takes one history step.
// The stored matte file stands in for the models and is held back until the
// test lets it through.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { EXE, openApp } from "./lib/app.mjs";

const skip = existsSync(EXE) ? false : `no application at ${EXE}; build it first (or set QM_EXE)`;

let run;

before(async () => {
  if (skip) return;
  run = await openApp({ viewport: { width: 1400, height: 900 } });
});

after(async () => {
  await run?.close();
});

const state = (page) =>
  page.evaluate(() => {
    const q = window.__quillmere;
    const s = q.store.getState();
    const p = s.photos.find((x) => x.id === s.activeId);
    const h = q.store.historyOf(p.id);
    return { edits: p.edits, labels: h.stack.slice(0, h.index + 1).map((x) => x.label) };
  });

test("edits made while a subject mask is being found survive its landing", { skip, timeout: 300_000 }, async () => {
  const { page, errors } = run;
  const matte = gzipSync(Buffer.alloc(1024 * 1024, 255));
  const held = [];
  let open = false;
  const answer = (route) => route.fulfill({ status: 200, contentType: "application/octet-stream", body: matte });
  await page.route("**/ipc/matte_get", (route) => (open ? answer(route) : held.push(route)));

  await page.getByRole("button", { name: "Try sample photos" }).click();
  await page.getByRole("status").filter({ hasText: "Imported 12 photos." }).waitFor({ timeout: 120_000 });
  await page.locator("[data-id]").first().click();
  await page.getByRole("button", { name: "Develop", exact: true }).click();
  const view = page.getByTestId("develop-view");
  await view.waitFor();
  await view.getByText("Opening…").waitFor({ state: "detached", timeout: 60_000 });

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
