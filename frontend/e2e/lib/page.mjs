// Steps a photographer takes in the app's page, and what a test reads back from
// it: sample photos imported, a photo opened in Develop, the develop canvas's
// pixels and the open photo's settings and history.
import { answerCommand } from "./app.mjs";

/** Imports the sample photos from the empty library and waits for the toast that says so. */
export async function importSamples(page, { timeout = 120_000 } = {}) {
  await page.getByRole("button", { name: "Try sample photos" }).click();
  await page.getByRole("status").filter({ hasText: "Imported 12 photos." }).waitFor({ timeout });
}

/** Waits until the develop view is up and its photo is loaded; answers the view. */
export async function developOpened(page) {
  const view = page.getByTestId("develop-view");
  await view.waitFor();
  await view.getByText("Opening…").waitFor({ state: "detached", timeout: 60_000 });
  return view;
}

/** Opens the library's first photo in Develop; answers the view once its photo is loaded. */
export async function developFirst(page) {
  await page.locator("[data-id]").first().click();
  await page.getByRole("button", { name: "Develop", exact: true }).click();
  return developOpened(page);
}

/**
 * The develop canvas as drawn, copied through a 2D canvas: the whole of it, or
 * the block of `width` x `height` canvas pixels whose top-left corner lies at
 * (`x`, `y`) in CSS pixels from the canvas's corner. Answers the block's size,
 * `scale` (canvas pixels per CSS pixel), `data` (RGBA bytes, row by row) and
 * `at(x, y)`, the RGBA colour at a canvas pixel of the block.
 */
export async function developPixels(page, block) {
  const got = await page.evaluate((block) => {
    const c = document.querySelector("[data-testid=develop-view] canvas");
    const k = c.width / c.clientWidth;
    const t = document.createElement("canvas");
    t.width = c.width;
    t.height = c.height;
    const g = t.getContext("2d");
    g.drawImage(c, 0, 0);
    const [x, y, w, h] = block ? [Math.round(block.x * k), Math.round(block.y * k), block.width, block.height] : [0, 0, c.width, c.height];
    const d = g.getImageData(x, y, w, h).data;
    // Bytes travel as base64: a plain array of millions of numbers crosses far slower.
    let text = "";
    for (let i = 0; i < d.length; i += 0x8000) text += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { width: w, height: h, scale: k, b64: btoa(text) };
  }, block ?? null);
  const data = Buffer.from(got.b64, "base64");
  const at = (x, y) => Array.from(data.subarray(4 * (y * got.width + x), 4 * (y * got.width + x) + 4));
  return { width: got.width, height: got.height, scale: got.scale, data, at };
}

/** The RGBA colour at a point of the develop canvas, in CSS pixels from its top-left corner. */
export async function canvasPixel(page, x, y) {
  return (await developPixels(page, { x, y, width: 1, height: 1 })).at(0, 0);
}

/** The open photo's settings and its history: every step's label and the position in it. */
export const openPhotoHistory = (page) =>
  page.evaluate(() => {
    const q = window.__quillmere;
    const s = q.store.getState();
    const p = s.photos.find((x) => x.id === s.activeId);
    const h = q.store.historyOf(p.id);
    return { edits: p.edits, labels: h.stack.map((x) => x.label), index: h.index };
  });

/** Imports `folder` through the folder dialog (answered in its place) and waits for the toast `imported`. */
export async function importFolder(page, folder, imported) {
  await answerCommand(page, "plugin:dialog|open", folder);
  await page.getByRole("button", { name: "Import folder" }).click();
  await page.getByRole("status").filter({ hasText: imported }).waitFor({ timeout: 60_000 });
}
