// One photographer's road through the installed app against `quillmere --serve`:
// sample photos imported, one opened in Develop and brightened, then written as
// JPEG and as 16-bit TIFF through the real export writer into a folder the test
// chooses in place of the native dialog. The files on disk are checked, and the
// library's thumbnail of the edited photo must no longer be the unedited one.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { answerCommand, appForFile, appSkip } from "./lib/app.mjs";
import { developOpened, importSamples } from "./lib/page.mjs";


const served = appForFile({ viewport: { width: 1400, height: 900 } });

/** Width and height from a baseline or progressive JPEG's first start-of-frame segment. */
function jpegSize(b) {
  let i = 2;
  while (i + 9 < b.length) {
    if (b[i] !== 0xff) throw new Error(`JPEG marker expected at ${i}`);
    const marker = b[i + 1];
    const length = (b[i + 2] << 8) | b[i + 3];
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return { height: (b[i + 5] << 8) | b[i + 6], width: (b[i + 7] << 8) | b[i + 8] };
    }
    i += 2 + length;
  }
  throw new Error("no JPEG frame header");
}

/** Width, height and bits per sample from a TIFF's first directory. */
function tiffInfo(b) {
  const little = b[0] === 0x49;
  const u16 = (o) => (little ? b[o] | (b[o + 1] << 8) : (b[o] << 8) | b[o + 1]);
  const u32 = (o) => (little ? (b[o] | (b[o + 1] << 8) | (b[o + 2] << 16)) + b[o + 3] * 2 ** 24 : b[o] * 2 ** 24 + ((b[o + 1] << 16) | (b[o + 2] << 8) | b[o + 3]));
  const ifd = u32(4);
  const out = {};
  for (let k = 0, n = u16(ifd); k < n; k++) {
    const e = ifd + 2 + k * 12;
    const tag = u16(e);
    const type = u16(e + 2);
    const count = u32(e + 4);
    const value = type === 3 ? u16(e + 8) : u32(e + 8);
    if (tag === 256) out.width = value;
    if (tag === 257) out.height = value;
    if (tag === 258) out.bits = count <= 2 ? value : u16(u32(e + 8));
  }
  return out;
}

/** The pixels of the first library tile's thumbnail, drawn at a fixed small size. */
async function tilePixels(page) {
  const handle = page.locator("[data-id]").first().locator("img");
  await handle.waitFor({ timeout: 60_000 });
  return handle.evaluate(async (img) => {
    await img.decode();
    const c = document.createElement("canvas");
    c.width = 32;
    c.height = 32;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0, 32, 32);
    return { src: img.src, data: Array.from(g.getImageData(0, 0, 32, 32).data) };
  });
}

const meanLevel = (data) => {
  let sum = 0;
  for (let i = 0; i < data.length; i += 4) sum += data[i] + data[i + 1] + data[i + 2];
  return sum / ((data.length / 4) * 3);
};

async function exportAs(page, { format, depth, size }) {
  await page.getByRole("button", { name: /^Export/ }).first().click();
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  await dialog.locator("label", { hasText: "Format" }).locator("select").selectOption(format);
  await dialog.locator("label", { hasText: "Size" }).locator("select").selectOption(String(size));
  if (depth) await dialog.locator("label", { hasText: "Bit depth" }).locator("select").selectOption(String(depth));
  await dialog.getByRole("button", { name: "Export", exact: true }).click();
  await dialog.getByText(/^1 of 1 done · last: /).waitFor({ timeout: 120_000 });
  assert.equal(await dialog.locator(".text-red-400").count(), 0, await dialog.innerText());
  await dialog.getByText("Close", { exact: true }).click();
  await dialog.waitFor({ state: "detached" });
}

test("import, brighten in Develop, export JPEG and 16-bit TIFF, thumbnail follows the edit", { skip: appSkip, timeout: 300_000 }, async () => {
  const { page, errors, app } = served.run;
  await importSamples(page);
  const tile = page.locator("[data-id]").first();
  const before = await tilePixels(page);
  const name = await tile.locator("img").getAttribute("alt");

  await tile.click();
  await page.getByRole("button", { name: "Develop", exact: true }).click();
  const view = await developOpened(page);
  const exposure = page.getByRole("slider", { name: "Exposure" });
  await exposure.focus();
  for (let i = 0; i < 20; i++) await page.keyboard.press("ArrowRight");
  await page.getByText("+1.00").waitFor();

  const out = join(app.home, "Exports – Frühling");
  mkdirSync(out, { recursive: true });
  await answerCommand(page, "plugin:dialog|open", out);
  await exportAs(page, { format: "jpeg", size: 1080 });
  await exportAs(page, { format: "tiff", depth: 16, size: 1600 });

  const files = readdirSync(out).sort();
  assert.equal(files.length, 2, files.join(", "));
  const jpeg = files.find((f) => f.endsWith(".jpg"));
  const tiff = files.find((f) => f.endsWith(".tif") || f.endsWith(".tiff"));
  assert.ok(jpeg && tiff, files.join(", "));
  assert.ok(jpeg.startsWith(name.replace(/\.[^.]+$/, "")), `${jpeg} is named after ${name}`);

  const j = readFileSync(join(out, jpeg));
  assert.deepEqual([...j.subarray(0, 3)], [0xff, 0xd8, 0xff]);
  const js = jpegSize(j);
  assert.equal(Math.max(js.width, js.height), 1080, JSON.stringify(js));

  const t = readFileSync(join(out, tiff));
  assert.ok(t.subarray(0, 4).equals(Buffer.from("II*\0")) || t.subarray(0, 4).equals(Buffer.from("MM\0*")));
  const ti = tiffInfo(t);
  assert.equal(Math.max(ti.width, ti.height), 1600, JSON.stringify(ti));
  assert.equal(ti.bits, 16);
  // Both files keep the photo's shape.
  assert.ok(Math.abs(js.width / js.height - ti.width / ti.height) < 0.01, `${JSON.stringify(js)} vs ${JSON.stringify(ti)}`);

  await page.getByRole("button", { name: "Library", exact: true }).click();
  await page.waitForFunction((src) => {
    const img = document.querySelector("[data-id] img");
    return img && img.src !== src && img.complete;
  }, before.src, { timeout: 60_000 });
  const afterEdit = await tilePixels(page);
  assert.ok(
    meanLevel(afterEdit.data) > meanLevel(before.data) + 10,
    `thumbnail brighter after +1 EV: ${meanLevel(before.data)} -> ${meanLevel(afterEdit.data)}`,
  );
  assert.deepEqual(errors, []);
});

test("the About box carries the update card; a manual check reports the answer", { skip: appSkip, timeout: 120_000 }, async () => {
  const { page, errors } = served.run;
  const asked = [];
  await page.route("https://download.corvandelith.com/**", (route) => {
    asked.push(new URL(route.request().url()).pathname);
    return route.fulfill({ status: 204, body: "" });
  });
  await page.getByRole("button", { name: /^About Quillmere/ }).first().click();
  const about = page.getByRole("dialog", { name: /Quillmere/ });
  await about.waitFor();
  await about.getByRole("heading", { name: "Updates" }).waitFor();
  // Focus starts on the box's own Close button, not on the card's.
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Close");
  await about.getByRole("button", { name: "Check for Updates" }).click();
  await about.getByText("Quillmere 0.12.5 is the newest version.").waitFor();
  assert.ok(asked.includes("/quillmere/update"), asked.join(", "));
  await about.getByRole("button", { name: "Close" }).click();
  await about.waitFor({ state: "detached" });
  assert.equal(await page.locator(".cvu-card").count(), 0);
  assert.deepEqual(errors, []);
});
