// The shared widgets in headless Chromium, driven by pointer and keyboard:
// thumbnails inside a scrolling box load 300 px ahead of it, Escape closes
// only the dialog on top, a section opened from outside stays open, and a
// star click stays with the stars.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { harnessForFile, skipReason } from "./lib/browser.mjs";

const thumbsStub = fileURLToPath(new URL("./stubs/thumbs.ts", import.meta.url));

const harness = harnessForFile("widgets-harness.tsx", {
    bodyStyle: "margin:0",
    plugins: [
      {
        name: "thumbs-stub",
        enforce: "pre",
        resolveId(source, importer) {
          return source === "../export" && importer?.endsWith("/library/LazyThumb.tsx") ? thumbsStub : null;
        },
      },
    ],
  });

async function open() {
  const page = await harness.open({ width: 900, height: 900 });
  await page.getByRole("button", { name: "Open first" }).waitFor();
  return page;
}

const requested = (page) => page.evaluate(() => [...window.__thumbs].sort((a, b) => Number(a.slice(1)) - Number(b.slice(1))));
const seen = (page) => page.evaluate(() => window.__widgets);
const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => "t" + (from + i));

describe("shared widgets in the browser", { skip: skipReason || false }, () => {
  it("loads thumbnails of a scrolling box once they come within 300 px of its visible part", async () => {
    const page = await open();
    // The box shows 400 px of 100 px rows: rows 0-3 are visible, rows 4-6 lie within 300 px
    // below, and row 7 touches that edge.
    await page.waitForFunction(() => window.__thumbs.length >= 8, null, { timeout: 60_000 });
    await page.waitForTimeout(200);
    assert.deepEqual(await requested(page), range(0, 7));
    await page.getByTestId("thumbs").evaluate((el) => (el.scrollTop = 1000));
    await page.waitForFunction(() => window.__thumbs.length >= 18, null, { timeout: 60_000 });
    await page.waitForTimeout(200);
    // Visible 1000-1400 and 300 px either side: rows 8-17 join; the rest stay unasked.
    assert.deepEqual(await requested(page), range(0, 17));
    assert.equal(await page.locator("[data-thumb=t16] img").count(), 1);
    assert.equal(await page.locator("[data-thumb=t20]").getByText("…").count(), 1);
    await page.close();
  });

  it("closes only the dialog on top, on Escape from anywhere, on the backdrop and the close button", async () => {
    const page = await open();
    await page.getByRole("button", { name: "Open first" }).click();
    await page.getByRole("textbox", { name: "Name" }).fill("typed");
    await page.getByRole("button", { name: "Open second" }).click();
    await page.getByRole("dialog", { name: "Second" }).waitFor();
    // Focus in the lower dialog's field: Escape still closes the one on top, and only it.
    await page.getByRole("textbox", { name: "Name" }).focus();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Second" }).waitFor({ state: "detached" });
    assert.equal(await page.getByRole("dialog", { name: "First" }).count(), 1);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "First" }).waitFor({ state: "detached" });
    assert.deepEqual((await seen(page)).closed, ["Second", "First"]);

    // A press inside that ends on the backdrop keeps it; a press on the backdrop closes it.
    await page.getByRole("button", { name: "Open first" }).click();
    const dialog = page.getByRole("dialog", { name: "First" });
    const box = await dialog.boundingBox();
    await page.mouse.move(box.x + 20, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    assert.equal(await dialog.count(), 1);
    await page.mouse.click(5, 5);
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Open first" }).click();
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual((await seen(page)).closed, ["Second", "First", "First", "First"]);
    await page.close();
  });

  it("keeps a section's open state: closed when asked, opened from outside, never closed by it", async () => {
    const page = await open();
    const header = page.getByRole("button", { name: "Light" });
    assert.equal(await header.getAttribute("aria-expanded"), "false");
    assert.equal(await page.getByText("Section body").count(), 0);
    await page.getByRole("button", { name: "Ask open" }).click();
    await page.getByText("Section body").waitFor();
    await page.getByRole("button", { name: "Ask closed" }).click();
    await page.waitForTimeout(100);
    assert.equal(await header.getAttribute("aria-expanded"), "true");
    await header.click();
    await page.getByText("Section body").waitFor({ state: "detached" });
    assert.equal(await header.getAttribute("aria-expanded"), "false");
    await header.click();
    await page.getByText("Section body").waitFor();
    await page.close();
  });

  it("takes a star click as a rating without clicking the tile around it", async () => {
    const page = await open();
    const tile = page.getByTestId("tile");
    await tile.getByRole("radio", { name: "3 stars" }).click();
    await tile.getByRole("radio", { name: "3 stars" }).click();
    await tile.getByRole("radio", { name: "1 star" }).click();
    const s = await seen(page);
    assert.deepEqual(s.ratings, [3, 0, 1]);
    assert.equal(s.tileClicks, 0);
    assert.equal(await tile.getByRole("radiogroup").getAttribute("aria-label"), "Rating 1 of 5");
    await page.close();
  });
});
