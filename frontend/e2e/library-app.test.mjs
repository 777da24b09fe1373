// The installed app's page driven in headless Chromium against `quillmere --serve`
// with temporary XDG folders: sample photos written to disk, a folder import
// through a stubbed dialog answer, rating, flags and filters, and the catalog
// back after a reload.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { answerCommand, appForFile, appSkip, openApp, tempDir } from "./lib/app.mjs";
import { catalogFile, catalogSaved } from "./lib/catalog.mjs";
import { writeLibraryCatalog } from "./lib/libraryCatalog.mjs";
import { importSamples } from "./lib/page.mjs";
import { brushedThumbBesideCanvas } from "./lib/thumbs.mjs";

const served = appForFile({ viewport: { width: 1400, height: 900 } });

// A library of 1,200 edited photos (some 14 MB of catalog), whose files are not there.
const LARGE = 1200;
const large = appForFile(async () => {
  const home = tempDir("qm-lib-large-");
  await writeLibraryCatalog(home, LARGE);
  return { home, viewport: { width: 1400, height: 900 }, beforeLoad: (page) => page.addInitScript(countCatalogRequests) };
});

/** Runs in the page before its scripts: counts the requests for the catalog. */
function countCatalogRequests() {
  window.__catalogAsked = 0;
  const fetch0 = window.fetch;
  window.fetch = function (input, init) {
    if (String(input instanceof Request ? input.url : input).endsWith("/ipc/load_catalog")) window.__catalogAsked++;
    return fetch0.call(this, input, init);
  };
}

test("installed app: samples on disk, folder import, ratings kept across a reload", { skip: appSkip, timeout: 240_000 }, async () => {
  const { page, errors, app } = served.run;
  await page.getByRole("heading", { name: "Start with a shoot" }).waitFor();
  await page.getByText("Include sub-folders").waitFor();

  await importSamples(page);
  const samples = join(app.dataDir, "Samples");
  const written = readdirSync(samples).sort();
  assert.equal(written.length, 12);
  assert.equal(written[0], "Sample_0001.jpg");
  assert.equal(written[11], "Sample_0012.jpg");
  const tiles = page.locator("[data-id]");
  assert.equal(await tiles.count(), 12);
  await tiles.first().locator("img").waitFor({ timeout: 60_000 });

  // A folder with a sub-folder, imported through the folder dialog.
  const shoot = join(app.home, "Shoot – März");
  mkdirSync(join(shoot, "day 2"), { recursive: true });
  copyFileSync(join(samples, written[0]), join(shoot, "a.jpg"));
  copyFileSync(join(samples, written[1]), join(shoot, "b.jpg"));
  copyFileSync(join(samples, written[2]), join(shoot, "day 2", "c.jpg"));
  await answerCommand(page, "plugin:dialog|open", shoot);
  await page.getByRole("button", { name: "Import folder" }).click();
  await page.getByRole("status").filter({ hasText: "Imported 3 photos." }).waitFor({ timeout: 60_000 });
  await page.getByText("15 shown").waitFor();
  await page.getByRole("button", { name: "Import folder" }).click();
  await page.getByRole("status").filter({ hasText: "Those photos are already in the catalog." }).waitFor();

  // Rate, flag, label and tag a.jpg.
  await page.getByRole("searchbox", { name: "Search" }).fill("a.jpg");
  await page.getByText("1 shown").waitFor();
  const tile = tiles.first();
  await tile.click();
  await tile.getByRole("radio", { name: "4 stars" }).click();
  await page.getByRole("button", { name: "⚑ Pick" }).click();
  await page.locator("aside").getByRole("button", { name: "Label: green" }).click();
  await page.getByPlaceholder("Add a keyword").fill("  harbour ");
  await page.getByRole("button", { name: "Add", exact: true }).click();
  await page.getByText("harbour").waitFor();

  const catalog = await catalogSaved(served.run);
  assert.deepEqual(Object.keys(catalog), ["version", "photos", "presets"]);
  assert.equal(catalog.photos.length, 15);
  const a = catalog.photos.find((p) => p.name === "a.jpg");
  assert.deepEqual([a.rating, a.flag, a.label, a.keywords], [4, 1, "green", ["harbour"]]);

  await page.reload();
  await page.getByText("15 shown").waitFor({ timeout: 30_000 });
  await page.getByRole("combobox", { name: "Flag filter" }).selectOption("picks");
  await page.getByText("1 shown").waitFor();
  await tiles.first().click();
  await page.getByRole("radiogroup", { name: "Rating 4 of 5" }).first().waitFor();
  await page.getByText("harbour").waitFor();
  assert.deepEqual(errors, []);
});

test("an edited thumbnail with brushed masks is painted and encoded by a worker, and is the renderer's own drawing", { skip: appSkip, timeout: 240_000 }, async () => {
  const { page, errors } = served.run;
  await page.getByRole("button", { name: "Export" }).waitFor();
  if ((await page.evaluate(() => window.__quillmere.store.getState().photos.length)) === 0) await importSamples(page);
  const photo = await page.evaluate(() => window.__quillmere.store.getState().photos.find((p) => p.name === "Sample_0001.jpg"));
  const got = await page.evaluate(brushedThumbBesideCanvas, { photo, modules: "app" });
  assert.deepEqual(got.size.slice(0, 2), got.size.slice(2), JSON.stringify(got));
  assert.ok(got.mean < 0.5 && got.most <= 4, JSON.stringify(got));
  // The page measured no distance: the brushes were painted away from it.
  assert.equal(got.onPage, 0);
  assert.deepEqual(errors, []);
});

// Bytes that are no JSON, and JSON that is no catalog: either file is kept as it was.
const UNREADABLE = ['{"version":1,"photos":[{"id":"x","path":"/gone.jpg"', '{"version":1,"photos":{"x":{"path":"/gone.jpg"}}}'];

for (const garbage of UNREADABLE) {
  test(`an unreadable catalog is kept under a free name before the first save: ${garbage}`, { skip: appSkip, timeout: 240_000 }, async () => {
    const home = tempDir("qm-lib-bad-");
    const data = join(home, "data", "com.corvandelith.quillmere");
    mkdirSync(data, { recursive: true });
    writeFileSync(join(data, "catalog.json"), garbage);
    const bad = await openApp({ home });
    try {
      const { page } = bad;
      await page.getByRole("status").filter({ hasText: "The catalog could not be read: " }).waitFor();
      await page.getByRole("heading", { name: "Start with a shoot" }).waitFor();
      // Nothing is written until something changes.
      assert.equal(readFileSync(join(data, "catalog.json"), "utf8"), garbage);
      await importSamples(page);
      await catalogSaved(bad);
      assert.equal(readFileSync(join(data, "catalog-unreadable.json"), "utf8"), garbage);
      assert.equal(JSON.parse(readFileSync(join(data, "catalog.json"), "utf8")).photos.length, 12);
    } finally {
      await bad.close();
    }
  });
}

/** Waits (a few seconds at most) for the active photo's tile to be in the page and wholly inside the grid's scrolling area. */
const activeTileShown = (page) =>
  page
    .waitForFunction(
      () => {
        const id = window.__quillmere.store.getState().activeId;
        const tile = document.querySelector(`main [data-id="${CSS.escape(id)}"]`);
        if (!tile) return false;
        const box = tile.getBoundingClientRect();
        const view = tile.closest(".scroll").getBoundingClientRect();
        return box.top >= view.top && box.bottom <= view.bottom;
      },
      null,
      { timeout: 5_000 },
    )
    .then(
      () => true,
      () => false,
    );

const scrollGrid = (page, where) =>
  page.evaluate((where) => {
    const area = document.querySelector("main [data-id]").closest(".scroll");
    area.scrollTop = where === "end" ? area.scrollHeight : 0;
  }, where);

test("a large catalog: only the rows on screen are drawn, and a rating saves the document with nothing else changed", { skip: appSkip, timeout: 240_000 }, async () => {
  const { page, app, errors } = large.run;
  const stored = readFileSync(catalogFile(app), "utf8");
  await page.getByText(`${LARGE} shown`).waitFor({ timeout: 60_000 });
  const tiles = page.locator("main [data-id]");
  assert.ok((await tiles.count()) < 100, `${await tiles.count()} tiles in the page`);

  // The last photo's tile comes into the page when the grid is scrolled to its end.
  await scrollGrid(page, "end");
  const last = tiles.filter({ has: page.locator("[title='IMG_01200.jpg']") });
  await last.waitFor();
  assert.ok((await tiles.count()) < 100);

  await last.click();
  const id = await last.getAttribute("data-id");
  const expected = JSON.parse(stored);
  const photo = expected.photos.find((p) => p.id === id);
  photo.rating = (photo.rating + 1) % 6;
  await page.keyboard.press(String(photo.rating));
  await catalogSaved(large.run);
  assert.equal(readFileSync(catalogFile(app), "utf8"), JSON.stringify(expected));
  assert.deepEqual(errors, []);
});

test("the catalog asked for as the page starts is the one the opening reads: it is asked for once", { skip: appSkip, timeout: 240_000 }, async () => {
  const { page } = large.run;
  await page.getByText(`${LARGE} shown`).waitFor({ timeout: 60_000 });
  assert.equal(await page.evaluate(() => window.__catalogAsked), 1);
});

test("arrow keys keep the active photo in view in the grid", { skip: appSkip, timeout: 240_000 }, async () => {
  const { page } = large.run;
  await page.getByText(`${LARGE} shown`).waitFor({ timeout: 60_000 });
  await scrollGrid(page, "top");
  const tile = (name) => page.locator("main [data-id]").filter({ has: page.locator(`[title='${name}']`) });
  await tile("IMG_00001.jpg").click();
  // Forty steps: some ten rows down, far below the bottom of the grid.
  for (let i = 0; i < 40; i++) await page.keyboard.press(i % 2 ? "ArrowDown" : "ArrowRight");
  assert.equal(await page.evaluate(() => window.__quillmere.store.getState().activeId), await tile("IMG_00041.jpg").getAttribute("data-id"));
  assert.equal(await activeTileShown(page), true, "the 41st photo is on screen");
  for (let i = 0; i < 40; i++) await page.keyboard.press(i % 2 ? "ArrowUp" : "ArrowLeft");
  assert.equal(await activeTileShown(page), true, "the first photo is on screen again");
});
