// Helpers for suites that drive the subject tools in the served app: open a
// photo in Develop, measure its background matte, find the picture on the
// canvas to tap it, and read a matte file from disk.
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { gunzipSync } from "node:zlib";
import { encoderModel, tapDecoderModel } from "../subject-onnx.mjs";
import { copyApp, tempDir } from "./app.mjs";
import { developOpened, developPixels } from "./page.mjs";

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), "..", "fixtures", "subject");

/**
 * A home folder for a run with the small generated models, whose decoder
 * answers a disc of `radius` mask cells around each keep tap, in its data
 * folder; a copy of the application away from the build's own models; and the
 * named subject fixtures in its folder "shoot". Answers {home, exe, shoot}.
 */
export function tapModelsHome(photos, radius = 32) {
  const home = tempDir();
  const exe = copyApp(join(home, "bin"));
  const models = join(home, "data", "com.corvandelith.quillmere", "models");
  mkdirSync(models, { recursive: true });
  writeFileSync(join(models, "subject_encoder.onnx"), encoderModel());
  writeFileSync(join(models, "subject_decoder.onnx"), tapDecoderModel(radius));
  const shoot = join(home, "shoot");
  mkdirSync(shoot);
  for (const name of photos) copyFileSync(join(FIXTURES, name), join(shoot, name));
  return { home, exe, shoot };
}

/** Opens the named photo in Develop and waits until it is drawn; answers the view. */
export async function developPhoto(page, name) {
  await page.evaluate((name) => {
    const q = window.__quillmere;
    q.store.selectOnly(q.store.getState().photos.find((p) => p.name === name).id);
  }, name);
  const button = page.getByRole("button", { name: "Develop", exact: true });
  if (await button.isVisible()) await button.click();
  const view = await developOpened(page);
  await page.waitForTimeout(500);
  return view;
}

/**
 * The named photo's background matte, measured: its key, the kept share and
 * the centroid (picture fractions) of the coverage, and the mean coverage (0..1)
 * of named regions: {box: [x0, y0, x1, y1]}, {band: width along the edges} or
 * {disc: [x, y, r]}. Null while the matte is not in the store.
 */
export function matteStats(page, name, regions = {}) {
  return page.evaluate(
    ({ name, regions }) => {
      const q = window.__quillmere;
      const p = q.store.getState().photos.find((p) => p.name === name);
      const b = p.edits.backdrop;
      const key = q.masks.matteKey(p.path, { auto: b.auto, points: b.points });
      const m = q.masks.peekMatte(key);
      if (!m) return null;
      const mean = (inside) => {
        let sum = 0;
        let n = 0;
        for (let r = 0; r < 1024; r++) {
          for (let c = 0; c < 1024; c++) {
            if (!inside((c + 0.5) / 1024, (r + 0.5) / 1024)) continue;
            sum += m.data[r * 1024 + c];
            n++;
          }
        }
        return sum / n / 255;
      };
      let total = 0;
      let sx = 0;
      let sy = 0;
      for (let i = 0; i < m.data.length; i++) {
        total += m.data[i];
        sx += m.data[i] * ((i % 1024) + 0.5);
        sy += m.data[i] * (Math.floor(i / 1024) + 0.5);
      }
      const out = { key, kept: total / 255 / m.data.length, centre: total ? [sx / total / 1024, sy / total / 1024] : null };
      for (const [label, g] of Object.entries(regions)) {
        if (g.band) out[label] = mean((x, y) => Math.min(x, y, 1 - x, 1 - y) < g.band);
        else if (g.disc) out[label] = mean((x, y) => Math.hypot(x - g.disc[0], y - g.disc[1]) < g.disc[2]);
        else out[label] = mean((x, y) => x >= g.box[0] && x < g.box[2] && y >= g.box[1] && y < g.box[3]);
      }
      return out;
    },
    { name, regions },
  );
}

/** Polls matteStats until the matte is in the store. */
export async function waitForMatte(page, name, regions, timeout = 60_000) {
  const until = Date.now() + timeout;
  for (;;) {
    const got = await matteStats(page, name, regions);
    if (got || Date.now() > until) return got;
    await page.waitForTimeout(100);
  }
}

/**
 * The picture's rectangle on the develop canvas, in page pixels: where the
 * near-black stage ends along the middle row and column. Call it before the
 * background is removed (a see-through fill draws dark squares).
 */
export async function pictureRect(page) {
  const box = await page.getByTestId("develop-view").locator("canvas").first().boundingBox();
  const c = await developPixels(page);
  const lit = (x, y) => {
    const [r, g, b] = c.at(x, y);
    return r + g + b > 90;
  };
  const my = c.height >> 1;
  const mx = c.width >> 1;
  let x0 = 0;
  while (x0 < mx && !lit(x0, my)) x0++;
  let x1 = c.width - 1;
  while (x1 > mx && !lit(x1, my)) x1--;
  let y0 = 0;
  while (y0 < my && !lit(mx, y0)) y0++;
  let y1 = c.height - 1;
  while (y1 > my && !lit(mx, y1)) y1--;
  const k = c.scale;
  const edge = { x0: x0 / k, y0: y0 / k, x1: (x1 + 1) / k, y1: (y1 + 1) / k };
  const rect = { x: box.x + edge.x0, y: box.y + edge.y0, w: edge.x1 - edge.x0, h: edge.y1 - edge.y0 };
  return { ...rect, at: ([x, y]) => [rect.x + x * rect.w, rect.y + y * rect.h] };
}

/**
 * The matte file of a key in the cache folder, uncompressed, once it is on disk
 * whole (it is written after the matte is made, and not in one step).
 */
export async function matteFile(cacheDir, key) {
  const file = join(cacheDir, "mattes", key + ".bin");
  let last = "not written";
  for (let i = 0; i < 100; i++) {
    if (existsSync(file)) {
      try {
        return gunzipSync(readFileSync(file));
      } catch (e) {
        last = e.message;
      }
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no whole matte file ${file}: ${last}`);
}

/**
 * Adds the named photo's subject to the open photo as an object, through the
 * objects panel's dialog, and waits until the object is in the photo's
 * settings and its cut-out is ready.
 */
export async function addObjectFrom(page, name) {
  await page.getByRole("button", { name: "＋ Add an object from another photo" }).click();
  await page.getByRole("dialog", { name: "Add an object" }).getByRole("button", { name }).click();
  await page.waitForFunction(
    () => {
      const q = window.__quillmere;
      const s = q.store.getState();
      const p = s.photos.find((p) => p.id === s.activeId);
      return (p.edits.objects ?? []).length === 1 && q.sprites.objectsReady(p.path, p.edits);
    },
    null,
    { timeout: 180_000 },
  );
}
