// The page without the shell (browser preview): samples drawn in memory, the
// library's rating, flag and filters, and nothing kept across a reload.
import { test } from "node:test";
import assert from "node:assert/strict";
import { previewForFile } from "./lib/browser.mjs";
import { importSamples } from "./lib/page.mjs";

const preview = previewForFile();

test("browser preview: samples, rating, flag, filters; nothing saved", { timeout: 120_000 }, async () => {
  const { page, errors } = await preview.open({ width: 1400, height: 900 });
  await page.getByRole("heading", { name: "Start with a shoot" }).waitFor();
  assert.equal(await page.title(), "Quillmere · Corvandelith Technologies Inc.");
  assert.equal(await page.getByRole("button", { name: "Import files" }).count(), 0);
  assert.equal(await page.getByText("Include sub-folders").count(), 0);
  assert.equal(await page.getByRole("button", { name: "Develop" }).isDisabled(), true);

  await importSamples(page, { timeout: 60_000 });
  const tiles = page.locator("[data-id]");
  assert.equal(await tiles.count(), 12);
  await page.getByText("12 shown").waitFor();
  // A thumbnail is drawn from the in-memory sample.
  await tiles.first().locator("img").waitFor({ timeout: 30_000 });

  // Rate the first tile three stars from inside the tile, and pick it.
  const first = tiles.first();
  await first.getByRole("radio", { name: "3 stars" }).click();
  await page.getByRole("button", { name: "⚑ Pick" }).click();
  await page.getByRole("combobox", { name: "Flag filter" }).selectOption("picks");
  await page.getByText("1 shown").waitFor();
  await page.getByRole("button", { name: "Clear filters" }).click();
  await page.getByText("12 shown").waitFor();
  await page.getByRole("searchbox", { name: "Search" }).fill("  sample camera z8 ");
  await page.getByText("4 shown").waitFor();
  await page.getByRole("button", { name: "Clear filters" }).click();

  // Folder sidebar narrows to one folder.
  await page.getByRole("button", { name: /^Studio\s*4$/ }).click();
  await page.getByText("4 shown").waitFor();

  // Details of the active photo.
  await page.getByRole("button", { name: /^All photographs/ }).click();
  await first.click();
  await page.getByText("Sample Camera R5").first().waitFor();

  // Multi-selection drives the Sync button.
  await tiles.nth(2).click({ modifiers: ["Control"] });
  await page.getByRole("button", { name: "Sync 2" }).waitFor();

  // Sync and paste dialogs with their counts; an unchanged paste updates nothing.
  await page.getByRole("button", { name: "Sync 2" }).click();
  await page.getByRole("dialog", { name: "Sync settings to 1 other photo" }).waitFor();
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "Copy", exact: true }).click();
  await page.getByRole("status").filter({ hasText: "Copied the settings of Sample_0003.jpg" }).waitFor();
  await page.getByRole("button", { name: "Paste", exact: true }).click();
  const paste = page.getByRole("dialog", { name: "Paste settings onto 2 photos" });
  await paste.getByText("From Sample_0003.jpg.").waitFor();
  await paste.getByRole("button", { name: "Paste", exact: true }).click();
  await page.getByRole("status").filter({ hasText: "0 photos updated" }).waitFor();
  assert.equal(await page.getByRole("dialog").count(), 0);

  // A virtual copy sits right after its photo and becomes the active one.
  await tiles.first().click();
  await page.getByRole("button", { name: "Virtual copy" }).click();
  await page.getByRole("status").filter({ hasText: "Virtual copy made: Sample_0001.jpg · Copy 1" }).waitFor();
  await page.getByText("13 shown").waitFor();
  assert.equal(await tiles.nth(1).getAttribute("title"), null);
  await tiles.nth(1).getByText("Sample_0001.jpg · Copy 1").waitFor();

  // The About box: one box for two quick clicks, no version line without the shell, Escape closes it.
  const mark = page.getByRole("button", { name: "About Quillmere, Corvandelith Technologies Inc." });
  await mark.evaluate((button) => {
    button.focus();
    button.click();
    button.click();
  });
  const about = page.locator(".cv-about");
  await about.waitFor();
  assert.equal(await page.locator(".cv-about-back").count(), 1);
  assert.equal(await about.locator(".cv-ab-ver").count(), 0);
  assert.equal(await about.locator(".cv-ab-co").textContent(), "A product of Corvandelith Technologies Inc.");
  await about.click();
  assert.equal(await page.locator(".cv-about-back").count(), 1);
  await page.keyboard.press("Escape");
  assert.equal(await page.locator(".cv-about-back").count(), 0);
  assert.equal(await mark.evaluate((button) => document.activeElement === button), true);

  // The browser preview saves nothing.
  await page.reload();
  await page.getByRole("heading", { name: "Start with a shoot" }).waitFor();
  assert.deepEqual(errors, []);
  await page.close();
});

test("sample painter: swatches carry the seeded grain exactly, and a picture is drawn the same every time", { timeout: 60_000 }, async () => {
  const page = await preview.browser.newPage();
  await page.goto(preview.url);
  const result = await page.evaluate(async () => {
    const m = await import("/src/backend/samples.ts");
    const probe = (i) => {
      const canvas = m.samplePicture(i);
      const W = canvas.width;
      const H = canvas.height;
      const f = W / 26;
      const ctx = canvas.getContext("2d");
      const points = [0, 5, 11].map((n) => [Math.floor(0.04 * W + n * 1.12 * f + f / 2), Math.floor(0.9 * H + f / 2), n]);
      const got = points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
      // The grain's draws follow the 244 ridge draws, one per pixel in row order.
      const draw = m.parkMiller(m.sampleSeed(i));
      const draws = new Map(points.map(([x, y]) => [y * W + x, 0]));
      const last = Math.max(...draws.keys());
      for (let d = 0; d < 244; d++) draw();
      for (let p = 0; p <= last; p++) {
        const v = draw();
        if (draws.has(p)) draws.set(p, (v - 0.5) * 16);
      }
      const want = points.map(([x, y, n]) => {
        const hex = m.SWATCHES[n];
        const t = draws.get(y * W + x);
        const ch = [1, 3, 5].map((k) => parseInt(hex.slice(k, k + 2), 16));
        const clamped = new Uint8ClampedArray(ch.map((c) => c + t));
        return [...clamped, 255];
      });
      const all = ctx.getImageData(0, 0, W, H).data;
      let sum = 0;
      for (let k = 0; k < all.length; k += 997) sum = (sum * 31 + all[k]) >>> 0;
      return { got, want, size: [W, H], sum };
    };
    const a = probe(2);
    const b = probe(2);
    return { a, sameTwice: a.sum === b.sum, zero: probe(0).size };
  });
  assert.deepEqual(result.a.size, [1200, 1800]);
  assert.deepEqual(result.zero, [1800, 1200]);
  assert.deepEqual(result.a.got, result.a.want);
  assert.equal(result.sameTwice, true);
  await page.close();
});
