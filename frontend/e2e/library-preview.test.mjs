// The page without the shell (browser preview): samples drawn in memory, the
// library's rating, flag and filters, and nothing kept across a reload.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";
import { chromium } from "playwright-core";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
let server;
let browser;
let url;

before(async () => {
  server = await createServer({ root, configFile: join(root, "vite.config.ts"), logLevel: "silent", server: { port: 0, host: "127.0.0.1" } });
  await server.listen();
  const address = server.httpServer.address();
  url = `http://127.0.0.1:${address.port}/`;
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test("browser preview: samples, rating, flag, filters; nothing saved", { timeout: 120_000 }, async () => {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  await page.getByRole("heading", { name: "Start with a shoot" }).waitFor();
  assert.equal(await page.title(), "Quillmere · Corvandelith Technologies Inc.");
  assert.equal(await page.getByRole("button", { name: "Import files" }).count(), 0);
  assert.equal(await page.getByText("Include sub-folders").count(), 0);
  assert.equal(await page.getByRole("button", { name: "Develop" }).isDisabled(), true);

  await page.getByRole("button", { name: "Try sample photos" }).click();
  await page.getByRole("status").filter({ hasText: "Imported 12 photos." }).waitFor({ timeout: 60_000 });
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

  // The browser preview saves nothing.
  await page.reload();
  await page.getByRole("heading", { name: "Start with a shoot" }).waitFor();
  assert.deepEqual(errors, []);
  await page.close();
});
