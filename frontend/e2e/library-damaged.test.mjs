// A catalog with damaged values, driven in headless Chromium against
// `quillmere --serve`: every photo is shown in the Library and in Develop with
// every section open, saved and read back with nothing lost; a fault while
// drawing stays in its area; nothing reaches the catalog file while it is
// still loading; and a catalog file that cannot be read opens its backup,
// keeps the damaged bytes and never costs the backup.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { answerCommand, appForFile, appSkip } from "./lib/app.mjs";
import { catalogSaved, countSaves, saveDelayPassed, savedCatalog } from "./lib/catalog.mjs";

const served = appForFile(
  { viewport: { width: 1400, height: 900 } },
  { ready: (run) => run.page.getByRole("heading", { name: "Start with a shoot" }).waitFor() },
);

/** A small JPEG made by the page's own canvas, so the suite needs no picture files. */
async function jpegBytes(page, hue) {
  const b64 = await page.evaluate(async (hue) => {
    const c = new OffscreenCanvas(96, 64);
    const g = c.getContext("2d");
    const grad = g.createLinearGradient(0, 0, 96, 64);
    grad.addColorStop(0, `hsl(${hue} 70% 30%)`);
    grad.addColorStop(1, `hsl(${hue + 60} 70% 70%)`);
    g.fillStyle = grad;
    g.fillRect(0, 0, 96, 64);
    const blob = await c.convertToBlob({ type: "image/jpeg", quality: 0.9 });
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let s = "";
    for (const b of bytes) s += String.fromCharCode(b);
    return btoa(s);
  }, hue);
  return Buffer.from(b64, "base64");
}

const identity = () => [
  [0, 0],
  [1, 1],
];

function settings() {
  return {
    profile: "camera", lens: true, temp: 15, tint: 0, exposure: 0.5, contrast: 0, highlights: 0, shadows: 0, whites: 0,
    blacks: 0, texture: 0, clarity: 0, dehaze: 0, vibrance: 0, saturation: 0,
    curve: { rgb: [[0, 0], [0.5, 0.6], [1, 1]], r: identity(), g: identity(), b: identity() },
    hsl: { h: [0, 0, 0, 0, 0, 0, 0, 0], s: [0, 0, 0, 0, 0, 0, 0, 0], l: [0, 0, 0, 0, 0, 0, 0, 0] },
    grade: { sh: { h: 220, s: 0 }, mid: { h: 40, s: 0 }, hi: { h: 45, s: 0 }, balance: 0 },
    sharpen: 0, noise: 0, vignette: 0, grain: 0, bw: false, crop: { x: 0, y: 0, w: 1, h: 1 }, angle: 0, rot: 0,
    flipH: false, flipV: false, masks: [],
    backdrop: { on: false, auto: true, points: [], fill: "transparent", colour: "#ffffff" },
    objects: [],
  };
}

const zeroAdj = () =>
  Object.fromEntries(
    ["exposure", "contrast", "highlights", "shadows", "whites", "blacks", "temp", "tint", "saturation", "texture", "clarity", "dehaze", "sharpen", "noise"].map((k) => [k, 0]),
  );
const mask = (parts) => ({ id: "m1", name: "Sky", on: true, invert: false, amount: 100, parts, adj: { ...zeroAdj(), exposure: 0.4 } });
const radial = (cx) => ({ type: "radial", cx, cy: 0.5, rx: 0.3, ry: 0.2, angle: 0, feather: 0.5 });
const stroke = (size, pts) => ({ size, feather: 0.5, flow: 1, erase: false, pts });
const shadow = { on: false, strength: 45, angle: 70, length: 60, soft: 40 };
const object = (x, sh) => ({
  id: "o1", name: "Cat", on: false, src: "/elsewhere/cat.jpg", q: { auto: true, points: [] }, x, y: 0.6, size: 0.25, angle: 0,
  flip: false, opacity: 100, match: 60, exposure: 0, warmth: 0, saturation: 0, soften: 0, edge: 40, shadow: sh,
});

// One damaged value per kind of field: the damage, and the settings it must come back as.
const CASES = [
  ["number", (s) => (s.exposure = null), (s) => (s.exposure = 0)],
  ["boolean", (s) => (s.bw = "yes"), (s) => (s.bw = false)],
  ["text", (s) => (s.profile = null), (s) => (s.profile = "camera")],
  ["list", (s) => (s.hsl.l = null), (s) => (s.hsl.l = [0, 0, 0, 0, 0, 0, 0, 0])],
  ["list entry", (s) => (s.curve.rgb[1] = null), (s) => (s.curve.rgb = identity())],
  ["record of lists", (s) => (s.hsl = null), () => undefined],
  ["nested record", (s) => (s.crop = null), () => undefined],
  ["grading wheel", (s) => (s.grade.sh = null), () => undefined],
  [
    "mask part",
    (s) => (s.masks = [mask([null, { mode: "subtract", shape: radial(null) }])]),
    (s) => (s.masks = [mask([{ mode: "add", shape: radial(0.5) }])]),
  ],
  [
    "stroke",
    (s) => (s.masks = [mask([{ mode: "add", shape: { type: "brush", strokes: [null, stroke(null, [0.2, 0.2, null, 0.3, 0.6, 0.6])] } }])]),
    (s) => (s.masks = [mask([{ mode: "add", shape: { type: "brush", strokes: [stroke(0.06, [0.2, 0.2, 0.6, 0.6])] } }])]),
  ],
  ["object", (s) => (s.objects = [object(null, null)]), (s) => (s.objects = [object(0.5, shadow)])],
];

/** Opens every collapsed section of the side panels. */
async function openEverySection(page) {
  const closed = page.locator('aside button[aria-expanded="false"]');
  for (let i = 0; i < 40 && (await closed.count()) > 0; i++) await closed.first().click();
  assert.equal(await closed.count(), 0);
}

test("damaged values cost only themselves: every photo shown, developed, saved and read back", { skip: appSkip, timeout: 300_000 }, async () => {
  const { page, errors, app } = served.run;
  const folder = join(app.home, "shoot");
  mkdirSync(folder, { recursive: true });
  const photos = [];
  for (const [i, [kind, damage]] of CASES.entries()) {
    const name = `p${String(i).padStart(2, "0")}.jpg`;
    writeFileSync(join(folder, name), await jpegBytes(page, i * 30));
    const edits = settings();
    damage(edits);
    photos.push({ path: join(folder, name), name, folder, id: "id-" + i, rating: 2, flag: 0, label: "blue", keywords: [kind], edits, snapshots: [] });
  }
  // The photo level too: a null rating and a keyword list with a null in it.
  photos[0].rating = null;
  photos[1].keywords = [CASES[1][0], null];
  mkdirSync(app.dataDir, { recursive: true });
  writeFileSync(join(app.dataDir, "catalog.json"), JSON.stringify({ version: 1, photos, presets: [] }));
  await page.reload();

  const tiles = page.locator("main [data-id]");
  await page.getByText(`${CASES.length} shown`).waitFor({ timeout: 30_000 });
  await page.waitForFunction((n) => document.querySelectorAll("main [data-id] img").length === n, CASES.length, { timeout: 60_000 });
  assert.equal(await page.getByRole("alert").count(), 0);

  await tiles.first().dblclick();
  const view = page.getByTestId("develop-view");
  for (let i = 0; i < CASES.length; i++) {
    if (i > 0) await page.keyboard.press("ArrowRight");
    await page.waitForFunction((id) => window.__quillmere.store.getState().activeId === id, "id-" + i);
    await view.waitFor();
    await view.getByText("Opening…").waitFor({ state: "detached", timeout: 60_000 });
    await openEverySection(page);
    await page.waitForTimeout(300);
    assert.equal(await page.getByRole("alert").count(), 0, `an area failed to draw for the damaged ${CASES[i][0]}`);
  }
  assert.deepEqual(errors, []);

  // Any rating saves the whole catalog.
  await page.getByRole("button", { name: "Library" }).click();
  await tiles.first().click();
  await page.keyboard.press("4");
  const { photos: saved } = await savedCatalog(app, (c) => c?.photos.some((p) => p.rating === 4), { what: "the new rating" });
  assert.equal(saved.length, CASES.length);
  for (const [i, [kind, , repair]] of CASES.entries()) {
    const want = settings();
    repair(want);
    const p = saved.find((x) => x.id === "id-" + i);
    assert.deepEqual(p.edits, want, `the ${kind} case`);
    assert.deepEqual([p.label, p.keywords], ["blue", [kind]]);
  }
  assert.equal(saved.find((x) => x.id === "id-0").rating, 4);
  assert.equal(saved.find((x) => x.id === "id-1").rating, 2);

  await page.reload();
  await page.getByText(`${CASES.length} shown`).waitFor({ timeout: 30_000 });
  assert.deepEqual(errors, []);
});

test("a fault while drawing one area leaves the rest of the window working, and switching photo retries", { skip: appSkip, timeout: 180_000 }, async () => {
  const { page, errors } = served.run;
  await page.locator("main [data-id]").first().dblclick();
  const view = page.getByTestId("develop-view");
  await view.getByText("Opening…").waitFor({ state: "detached", timeout: 60_000 });
  // A value no stored catalog can bring any more, put in through the debug hook: the Light sliders cannot draw it.
  await page.evaluate(() => {
    const { store } = window.__quillmere;
    store.edit(store.getState().activeId, { exposure: "bright" }, "Test");
  });
  const alert = page.getByRole("alert");
  await alert.waitFor();
  assert.match(await alert.innerText(), /^Light could not be shown: /);
  assert.equal(await alert.count(), 1);
  // The other sections, the view and the header carry on.
  await page.getByRole("button", { name: "White balance" }).waitFor();
  await view.waitFor();
  await page.getByRole("button", { name: "Library" }).waitFor();
  await page.keyboard.press("ArrowRight");
  await alert.waitFor({ state: "detached" });
  await page.getByText("Exposure").first().waitFor();
  assert.deepEqual(errors, []);
});

test("while the catalog is opening nothing can change it, and the file keeps every photo", { skip: appSkip, timeout: 180_000 }, async () => {
  const { page, app } = served.run;
  // The test before this one may still have a save on its way: start from the file once it holds what the page holds.
  await catalogSaved(served.run);
  const before = readFileSync(join(app.dataDir, "catalog.json"), "utf8");
  const count = JSON.parse(before).photos.length;
  const extra = join(app.home, "late");
  mkdirSync(extra, { recursive: true });
  writeFileSync(join(extra, "late.jpg"), await jpegBytes(page, 200));
  await answerCommand(page, "plugin:dialog|open", extra);

  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route("**/ipc/load_catalog", async (route) => {
    await held;
    await route.continue();
  });
  const saves = await countSaves(page);
  await page.reload();
  await page.getByText("Opening the catalog…").waitFor();
  const importButton = page.getByRole("button", { name: "Import folder" });
  assert.equal(await importButton.isDisabled(), true);
  await importButton.click({ force: true });
  await page.keyboard.press("3");
  await saveDelayPassed(page);
  assert.equal(await saves.count(), 0, "no save while the catalog is opening");
  assert.equal(readFileSync(join(app.dataDir, "catalog.json"), "utf8"), before);

  release();
  await page.getByText(`${count} shown`).waitFor({ timeout: 30_000 });
  await saveDelayPassed(page);
  assert.equal(await saves.count(), 0, "no save for the refused changes once the catalog is open");
  assert.equal(readFileSync(join(app.dataDir, "catalog.json"), "utf8"), before);
  await page.unroute("**/ipc/load_catalog");

  await importButton.click();
  await page.getByRole("status").filter({ hasText: "Imported 1 photo." }).waitFor({ timeout: 60_000 });
  const after = await savedCatalog(app, (c) => c?.photos.length !== count, { what: "the imported photo" });
  assert.equal(after.photos.length, count + 1);
  // The counter sees saves at all, so its zeros above are no empty check.
  assert.ok((await saves.count()) > 0, "the import's save was counted");
});

// Lists nested this deep parse, but writing them as JSON text again overflows the stack.
const DEEP = "[".repeat(20000) + "]".repeat(20000);

test("deep nesting, ratings, flags and labels out of range, and crops outside the picture cost only themselves", { skip: appSkip, timeout: 180_000 }, async () => {
  const { page, errors, app } = served.run;
  await saveDelayPassed(page);
  const folder = join(app.home, "odd");
  mkdirSync(folder, { recursive: true });
  const crops = [{ x: 0.1, y: 0.1, w: 0.5, h: 0.5 }, { x: 0.1, y: 0.1, w: 0.5, h: 0.5 }, { x: 1.5, y: 0, w: 0.5, h: 1 }, { x: 0.2, y: 0, w: 0, h: 1 }];
  const photos = [];
  for (let i = 0; i < 4; i++) {
    const name = `d${i}.jpg`;
    writeFileSync(join(folder, name), await jpegBytes(page, 20 + i * 70));
    const edits = { ...settings(), crop: crops[i] };
    photos.push({ path: join(folder, name), name, folder, id: "d" + i, rating: 2, flag: 0, label: "", keywords: ["odd"], edits, snapshots: [] });
  }
  Object.assign(photos[0], { rating: -3, junk: "(deep)" });
  Object.assign(photos[1], { flag: 7, label: "pink" });
  photos[1].edits.mine = "(deep)";
  photos[3].rating = 9;
  const text = JSON.stringify({ version: 1, photos, presets: [] }).replaceAll('"(deep)"', DEEP);
  writeFileSync(join(app.dataDir, "catalog.json"), text);
  await page.reload();

  // Every photo is shown, found and selected; every area draws.
  await page.getByText("4 shown").waitFor({ timeout: 30_000 });
  const search = page.getByRole("searchbox", { name: "Search" });
  await search.fill("odd");
  await page.getByText("4 shown").waitFor();
  await search.fill("");
  await page.locator("main [data-id]").first().click();
  await page.keyboard.press("Control+A");
  await page.waitForFunction(() => window.__quillmere.store.getState().selected.length === 4);
  assert.equal(await page.getByRole("alert").count(), 0);
  await page.locator("main [data-id]").nth(1).dblclick();
  await page.getByTestId("develop-view").getByText("Opening…").waitFor({ state: "detached", timeout: 60_000 });
  assert.equal(await page.getByRole("alert").count(), 0);

  // A change saves, with no word of a failure.
  await page.getByRole("button", { name: "Library" }).click();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("3");
  const saved = await savedCatalog(app, (c) => c?.photos.every((p) => p.rating === 3), { what: "the new ratings" });
  assert.equal(await page.getByRole("status").filter({ hasText: "Could not save" }).count(), 0);
  assert.deepEqual(
    saved.photos.map((p) => [p.id, p.flag, p.label, "junk" in p, "mine" in p.edits, p.edits.crop]),
    [
      ["d0", 0, "", false, false, crops[0]],
      ["d1", 0, "", false, false, crops[1]],
      ["d2", 0, "", false, false, { x: 0, y: 0, w: 1, h: 1 }],
      ["d3", 0, "", false, false, { x: 0, y: 0, w: 1, h: 1 }],
    ],
  );
  assert.deepEqual(errors, []);
});

// What a catalog file can hold that cannot be read (null: there is none). The
// damaged files are cut from a newer catalog than the backup.
const NEWER = JSON.stringify({ version: 1, photos: [{ id: "gone", path: "/gone.jpg", name: "gone.jpg", rating: 5 }], presets: [] });
const badByte = Buffer.from(NEWER);
badByte[badByte.length >> 1] = 0xff;
const UNREADABLE = [
  ["0 bytes", Buffer.alloc(0)],
  ["its end cut off", Buffer.from(NEWER.slice(0, NEWER.length >> 1))],
  ["a bad byte", badByte],
  ["JSON that is no catalog", Buffer.from('{"version":1,"photos":{"gone":{}}}')],
  ["nothing (it is missing)", null],
];

for (const [kind, damaged] of UNREADABLE) {
  test(`a catalog file holding ${kind} opens the backup; a save and a restart keep every photo, the backup and the damaged bytes`, { skip: appSkip, timeout: 180_000 }, async () => {
    const { page, errors, app } = served.run;
    const catalog = join(app.dataDir, "catalog.json");
    // A save the test before this one scheduled has started before the files are laid out.
    await saveDelayPassed(page);
    const folder = join(app.home, "backed-up");
    mkdirSync(folder, { recursive: true });
    const photos = [];
    for (let i = 0; i < 3; i++) {
      const name = `b${i}.jpg`;
      if (!existsSync(join(folder, name))) writeFileSync(join(folder, name), await jpegBytes(page, 40 + i * 90));
      photos.push({ path: join(folder, name), name, folder, id: "b" + i, rating: 1, flag: 0, label: "", keywords: [], edits: settings(), snapshots: [] });
    }
    const backup = JSON.stringify({ version: 1, photos, presets: [] });
    mkdirSync(app.dataDir, { recursive: true });
    writeFileSync(catalog + ".bak", backup);
    if (damaged === null) rmSync(catalog, { force: true });
    else writeFileSync(catalog, damaged);

    await page.reload();
    await page.getByText("3 shown").waitFor({ timeout: 30_000 });
    const notice = page.getByRole("status").filter({ hasText: "The catalog could not be read: " });
    const said = await notice.innerText();
    assert.match(said, /Its backup \(catalog\.json\.bak\) was opened instead\./);
    const kept = /The damaged catalog was kept as (.+\.json)\./.exec(said)?.[1];
    if (damaged === null) assert.equal(kept, undefined, said);
    else assert.deepEqual(readFileSync(kept), damaged, said);
    // The message outlasts a toast: it stays until it is dismissed.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, window.__quillmere.store.TOAST_MS + 500)));
    assert.equal(await notice.count(), 1);

    await page.locator("main [data-id]").first().click();
    await page.keyboard.press("4");
    const saved = await savedCatalog(app, (c) => Array.isArray(c?.photos) && c.photos.some((p) => p.rating === 4), { what: "the new rating" });
    assert.deepEqual(saved.photos.map((p) => [p.id, p.rating]), [["b0", 4], ["b1", 1], ["b2", 1]]);
    assert.equal(readFileSync(catalog + ".bak", "utf8"), backup, "the first save keeps the backup");

    await page.getByRole("button", { name: "Dismiss" }).click();
    await notice.waitFor({ state: "detached" });
    await page.reload();
    await page.getByText("3 shown").waitFor({ timeout: 30_000 });
    assert.equal(await page.getByText("The catalog could not be read").count(), 0);
    const ratings = await page.evaluate(() => window.__quillmere.store.getState().photos.map((p) => p.rating));
    assert.deepEqual(ratings, [4, 1, 1]);
    if (damaged !== null) assert.deepEqual(readFileSync(kept), damaged);
    assert.deepEqual(errors, []);
  });
}
