// The installed app's page driven in headless Chromium against `quillmere --serve`
// with temporary XDG folders: sample photos written to disk, a folder import
// through a stubbed dialog answer, rating, flags and filters, and the catalog
// back after a reload.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const exe = process.env.QM_EXE;
const skip = !exe || !existsSync(exe) ? `no application at QM_EXE (${exe ?? "unset"}); build it first` : false;
const IDENTIFIER = "com.corvandelith.quillmere";

let home;
let proc;
let url;
let browser;

before(async () => {
  if (skip) return;
  home = mkdtempSync(join(tmpdir(), "qm-lib-"));
  const env = { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache"), HOME: home };
  proc = spawn(exe, ["--serve"], { env, stdio: ["ignore", "pipe", "inherit"] });
  url = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: proc.stdout });
    lines.on("line", (line) => {
      if (line.startsWith("http://")) resolve(line.trim());
    });
    proc.on("exit", (code) => reject(new Error("quillmere --serve ended with " + code)));
  });
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
});

after(async () => {
  await browser?.close();
  proc?.kill();
  if (home) rmSync(home, { recursive: true, force: true });
});

/** Answers the folder dialog with `path` instead of showing one. */
async function stubFolderDialog(page, path) {
  await page.route(/\/ipc\/plugin%3Adialog%7Copen$/, (route) =>
    route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(path) }),
  );
}

test("installed app: samples on disk, folder import, ratings kept across a reload", { skip, timeout: 240_000 }, async () => {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  await page.getByRole("heading", { name: "Start with a shoot" }).waitFor();
  await page.getByText("Include sub-folders").waitFor();

  await page.getByRole("button", { name: "Try sample photos" }).click();
  await page.getByRole("status").filter({ hasText: "Imported 12 photos." }).waitFor({ timeout: 120_000 });
  const samples = join(home, "data", IDENTIFIER, "Samples");
  const written = readdirSync(samples).sort();
  assert.equal(written.length, 12);
  assert.equal(written[0], "Sample_0001.jpg");
  assert.equal(written[11], "Sample_0012.jpg");
  const tiles = page.locator("[data-id]");
  assert.equal(await tiles.count(), 12);
  await tiles.first().locator("img").waitFor({ timeout: 60_000 });

  // A folder with a sub-folder, imported through the folder dialog.
  const shoot = join(home, "Shoot – März");
  mkdirSync(join(shoot, "day 2"), { recursive: true });
  copyFileSync(join(samples, written[0]), join(shoot, "a.jpg"));
  copyFileSync(join(samples, written[1]), join(shoot, "b.jpg"));
  copyFileSync(join(samples, written[2]), join(shoot, "day 2", "c.jpg"));
  await stubFolderDialog(page, shoot);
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
  await page.waitForTimeout(1200);

  const catalog = JSON.parse(readFileSync(join(home, "data", IDENTIFIER, "catalog.json"), "utf8"));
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
  await page.close();
});
