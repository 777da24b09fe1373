// The develop view in the browser preview: the photo drawn by WebGL2, the
// histogram it reports, Fit / 100 % / wheel zoom, the crop overlay storing its
// drags, the before view, the RAW badge, a subject that cannot be found and a
// photo that can no longer be opened.
import { test } from "node:test";
import assert from "node:assert/strict";
import { previewForFile } from "./lib/browser.mjs";
import { canvasPixel, developFirst, importSamples } from "./lib/page.mjs";

const preview = previewForFile();

// The zoom figure, not the "100%" button beside it.
const percent = async (view) => Number((await view.locator("span", { hasText: /^\d+%$/ }).innerText()).replace("%", ""));
// The figure once the view has taken an input in: the page renders a moment
// after the input reaches it, so a figure read at once may be the one before.
const percentOnceSettled = async (view, ok) => {
  let now = await percent(view);
  for (let i = 0; i < 150 && !ok(now); i++) {
    await new Promise((r) => setTimeout(r, 100));
    now = await percent(view);
  }
  return now;
};

/**
 * The colours at the canvas's margin and in its middle once the picture is
 * drawn: until then the middle shows what the margin does (nothing, or the
 * stage alone). Answers the last ones read after 15 s without a picture.
 */
async function marginAndMiddle(page, box) {
  const until = Date.now() + 15_000;
  for (;;) {
    const stage = await canvasPixel(page, 3, 3);
    const middle = await canvasPixel(page, box.width / 2, box.height / 2);
    if (middle.slice(0, 3).some((v, c) => v !== stage[c]) || Date.now() > until) return { stage, middle };
    await page.waitForTimeout(100);
  }
}

test("develop view: drawing, histogram, zoom, crop, before and a missing picture", { timeout: 180_000 }, async () => {
  const { page, errors } = await preview.open({ width: 1400, height: 900 });
  await importSamples(page, { timeout: 60_000 });
  const view = await developFirst(page);
  const box = await view.boundingBox();

  // The picture is drawn in the middle and the stage shows at the margin.
  await page.waitForFunction(() => {
    const c = document.querySelector("[data-testid=develop-view] canvas");
    return c && c.width > 0;
  });
  const { stage, middle } = await marginAndMiddle(page, box);
  assert.ok(stage[0] < 20 && stage[1] < 20 && stage[2] < 20, `stage ${stage}`);
  assert.notDeepEqual(middle.slice(0, 3), stage.slice(0, 3));

  // The histogram the view reports reaches the panel.
  await page.waitForFunction(
    () => {
      const c = document.querySelector("canvas[aria-label=Histogram]");
      if (!c) return false;
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) return true;
      return false;
    },
    null,
    { timeout: 20_000 },
  );

  // Fit, 100 % by double-click and back, then one wheel step in.
  const fit = await percent(view);
  assert.ok(fit > 0 && fit < 100, `fit ${fit}`);
  await view.dblclick({ position: { x: box.width / 2, y: box.height / 2 } });
  assert.equal(await percentOnceSettled(view, (p) => p === 100), 100);
  // Past the double-click interval, so that the next two clicks count as a new
  // double-click: time itself must pass here, there is no event to wait for.
  await page.waitForTimeout(800);
  await view.dblclick({ position: { x: box.width / 2, y: box.height / 2 } });
  assert.equal(await percentOnceSettled(view, (p) => p === fit), fit);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, -100);
  const stepped = await percentOnceSettled(view, (p) => p !== fit);
  assert.ok(Math.abs(stepped - fit * 1.25) <= 1, `one wheel step is 125 % of fit, not ${stepped} %`);
  await view.getByRole("button", { name: "Fit" }).click();
  assert.equal(await percentOnceSettled(view, (p) => p === fit), fit);

  // The crop tool: no zoom box, a corner dragged inwards is stored as the crop.
  await page.getByTitle("Crop tool (R)").click();
  const se = view.getByRole("slider", { name: "Crop corner se" });
  await se.waitFor();
  assert.equal(await view.getByRole("button", { name: "Fit" }).count(), 0);
  // Each corner handle is centred on the rectangle's outer corner.
  const offsets = await page.evaluate(() => {
    const rect = [...document.querySelectorAll("[data-testid=crop-overlay] div")].find((d) => d.style.cursor === "move");
    const r = rect.getBoundingClientRect();
    return ["nw", "ne", "sw", "se"].map((c) => {
      const h = rect.querySelector(`[aria-label="Crop corner ${c}"]`).getBoundingClientRect();
      const x = c[1] === "w" ? r.left : r.right;
      const y = c[0] === "n" ? r.top : r.bottom;
      return [h.left + h.width / 2 - x, h.top + h.height / 2 - y];
    });
  });
  assert.deepEqual(offsets, [[0, 0], [0, 0], [0, 0], [0, 0]]);
  const b = await se.boundingBox();
  await page.mouse.move(b.x + 10, b.y + 10);
  await page.mouse.down();
  await page.mouse.move(b.x - 190, b.y - 140, { steps: 6 });
  await page.mouse.up();
  const crop = await page.evaluate(() => {
    const s = window.__quillmere.store.getState();
    return s.photos.find((p) => p.id === s.activeId).edits.crop;
  });
  assert.equal(crop.x, 0);
  assert.equal(crop.y, 0);
  assert.ok(crop.w < 0.9 && crop.w > 0.5 && crop.h < 0.9 && crop.h > 0.5, JSON.stringify(crop));
  await page.getByTitle("Crop tool (R)").click();
  await se.waitFor({ state: "detached" });

  // Choosing a mask tool ends cropping; so does moving to another photo.
  await page.getByTitle("Crop tool (R)").click();
  await se.waitFor();
  await page.getByRole("button", { name: /Radial/ }).first().click();
  await se.waitFor({ state: "detached" });
  await page.getByTitle("Crop tool (R)").click();
  await se.waitFor();
  await page.evaluate(() => window.__quillmere.store.step(1));
  await se.waitFor({ state: "detached" });
  await page.evaluate(() => window.__quillmere.store.step(-1));
  assert.equal(await page.locator("footer").count(), 0, "no footer in Develop");

  // Before shows its label.
  await page.getByRole("button", { name: "Before", exact: true }).click();
  await view.getByText("Before", { exact: true }).waitFor();
  await page.getByRole("button", { name: "Before", exact: true }).click();
  await view.getByText("Before", { exact: true }).waitFor({ state: "detached" });

  // Leaving for the Library and coming back makes a new view that draws again.
  for (let i = 0; i < 3; i++) {
    await page.getByRole("button", { name: "Library", exact: true }).click();
    await view.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Develop", exact: true }).click();
    await view.getByText("Opening…").waitFor({ state: "detached", timeout: 60_000 });
  }
  let again = stage;
  for (let i = 0; i < 150 && again[0] === stage[0] && again[1] === stage[1] && again[2] === stage[2]; i++) {
    await page.waitForTimeout(100);
    again = await canvasPixel(page, box.width / 2, box.height / 2);
  }
  assert.notDeepEqual(again.slice(0, 3), stage.slice(0, 3));

  // The RAW badge follows what opening learnt, and the before view hides it.
  await page.evaluate(() => {
    const q = window.__quillmere;
    q.store.setOpened(q.store.getState().activeId, { rawMode: "sensor-generic", width: 3000, height: 2000 });
  });
  const badge = view.getByText("RAW · sensor data · generic colour profile");
  await badge.waitFor();
  assert.match(await badge.getAttribute("title"), /no colour profile for this camera model yet/);
  await page.getByRole("button", { name: "Before", exact: true }).click();
  await badge.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Before", exact: true }).click();

  // Removing the background needs the subject; without the models here the view says why.
  await page.getByRole("button", { name: "Remove background", exact: true }).first().click();
  await page.getByRole("status").filter({ hasText: /^The subject could not be found: / }).waitFor({ timeout: 20_000 });
  assert.equal(await view.getByText("Finding the subject…").count(), 0);

  // A photo whose picture is gone says so over an empty canvas.
  await page.evaluate(() => {
    const q = window.__quillmere;
    const s = q.store.getState();
    const other = s.photos.find((p) => p.id !== s.activeId && p.path !== s.photos.find((a) => a.id === s.activeId).path);
    q.backend.previewFiles.delete(other.path);
    q.store.selectOnly(other.id);
  });
  await view.getByText("This photo could not be opened: This picture is no longer available.").waitFor({ timeout: 20_000 });
  let cleared = [];
  for (let i = 0; i < 150; i++) {
    cleared = await canvasPixel(page, box.width / 2, box.height / 2);
    if (cleared[0] === stage[0] && cleared[1] === stage[1] && cleared[2] === stage[2]) break;
    await page.waitForTimeout(100);
  }
  assert.deepEqual(cleared.slice(0, 3), stage.slice(0, 3));
  // Without a picture there is nothing to measure: no histogram, no zoom figure.
  assert.equal(await view.getByText(/^\d+%$/).count(), 1, "only the 100% button is left");
  // The panel is told there is nothing to draw. Its pixels are not read back:
  // headless Chromium was seen to return the old drawing of a canvas cleared since.
  await page.waitForFunction(() => {
    const c = document.querySelector("canvas[aria-label=Histogram]");
    return !c || c.hasAttribute("data-empty");
  }, null, { timeout: 15_000 });

  assert.deepEqual(errors, []);
});
