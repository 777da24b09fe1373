// The colour picker in the develop view, in the browser preview: a click on a
// turned, straightened, mirrored and cropped photo picks the colour drawn under
// the pointer. The photo is a grid of twelve hues 30 degrees apart, so a click
// mapped to any other place of the picture picks a visibly different hue.
import { test } from "node:test";
import assert from "node:assert/strict";
import { previewForFile } from "./lib/browser.mjs";
import { developOpened, developPixels, importSamples } from "./lib/page.mjs";

const preview = previewForFile();

/** Hue in degrees of an RGB colour (0..255 each). */
function hueOf([r, g, b]) {
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  if (d === 0) return NaN;
  let h = max === r ? (g - b) / d : max === g ? 2 + (b - r) / d : 4 + (r - g) / d;
  h *= 60;
  return h < 0 ? h + 360 : h;
}

const hueGap = (a, b) => {
  const d = Math.abs(a - b) % 360;
  return Math.min(d, 360 - d);
};

test("a pick lands where the picture is drawn, with a turn, straightening, a flip and a crop", { timeout: 180_000 }, async () => {
  const { page, errors } = await preview.open({ width: 1400, height: 900 });
  await importSamples(page, { timeout: 60_000 });

  // A 600 x 400 picture of 4 x 3 cells, hues 0, 30, ... 330, opened in Develop turned a
  // quarter, straightened by 8 degrees, mirrored and cropped.
  await page.evaluate(async () => {
    const q = window.__quillmere;
    const c = document.createElement("canvas");
    c.width = 600;
    c.height = 400;
    const g = c.getContext("2d");
    for (let i = 0; i < 12; i++) {
      g.fillStyle = `hsl(${i * 30}, 100%, 50%)`;
      g.fillRect((i % 4) * 150, Math.floor(i / 4) * 134, 150, 134);
    }
    const blob = await new Promise((r) => c.toBlob(r, "image/png"));
    q.backend.previewFiles.set("file:hue-grid", blob);
    const template = q.store.getState().photos[0];
    q.store.addPhotos([{ ...template, id: "hue-grid", path: "file:hue-grid", name: "hue-grid.png", width: 600, height: 400, raw: false }]);
    q.store.selectOnly("hue-grid");
    q.store.setModule("develop");
    q.store.edit("hue-grid", { rot: 1, angle: 8, flipH: true, crop: { x: 0.08, y: 0.12, w: 0.8, h: 0.7 } }, "Geometry");
  });
  const view = await developOpened(page);
  await page.waitForTimeout(800);
  const box = await view.boundingBox();

  // What is drawn around each point: its colour when the 7 x 7 block around it is one colour.
  const points = [];
  for (const fx of [-0.3, -0.1, 0.1, 0.3]) for (const fy of [-0.3, 0, 0.3]) points.push([box.width / 2 + fx * box.height, box.height / 2 + fy * box.height]);
  const canvas = await developPixels(page);
  const drawn = points.map(([x, y]) => {
    const cx = Math.round(x * canvas.scale);
    const cy = Math.round(y * canvas.scale);
    const mid = canvas.at(cx, cy);
    let spread = 0;
    for (let dy = -3; dy <= 3; dy++) {
      for (let dx = -3; dx <= 3; dx++) {
        const p = canvas.at(cx + dx, cy + dy);
        for (let ch = 0; ch < 3; ch++) spread = Math.max(spread, Math.abs(p[ch] - mid[ch]));
      }
    }
    return spread <= 6 ? mid.slice(0, 3) : null;
  });

  // A colour-range mask with its picker armed, then one click per point.
  await page.getByRole("button", { name: /Colour$/ }).first().click();
  const picked = [];
  for (let i = 0; i < points.length; i++) {
    if (!drawn[i]) continue;
    await page.getByRole("button", { name: "Pick a colour from the photo" }).click();
    await view.getByLabel("Click the photo to pick").waitFor();
    await page.mouse.click(box.x + points[i][0], box.y + points[i][1]);
    await page.getByRole("button", { name: "Pick a colour from the photo" }).waitFor();
    const hue = await page.evaluate(() => {
      const s = window.__quillmere.store.getState();
      return s.photos.find((p) => p.id === "hue-grid").edits.masks[0].parts[0].shape.hue;
    });
    picked.push({ at: points[i].map(Math.round), drawn: Math.round(hueOf(drawn[i])), picked: hue });
  }
  assert.ok(picked.length >= 6, `enough points inside single cells: ${JSON.stringify(drawn)}`);
  const off = picked.filter((p) => hueGap(p.drawn, p.picked) > 8);
  assert.deepEqual(off, [], JSON.stringify(picked));
  assert.ok(new Set(picked.map((p) => Math.round(p.picked / 30) % 12)).size >= 4, "the points cover several cells");
  assert.deepEqual(errors, []);
});
