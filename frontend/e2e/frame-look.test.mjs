// The installed app's frame as a photographer first sees it, in headless
// Chromium against `quillmere --serve`: the header stays one row from 768 px
// wide with every action reachable, the product name takes the header's size,
// and the filmstrip sits on the stage's neutral dark.
import { test } from "node:test";
import assert from "node:assert/strict";
import { appForFile, appSkip } from "./lib/app.mjs";
import { importSamples } from "./lib/page.mjs";


const served = appForFile({ viewport: { width: 1480, height: 920 } });

/** Every control of the header with its box, and the header's own box. */
const headerBoxes = (page) =>
  page.evaluate(() => {
    const header = document.querySelector("header");
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, mid: (r.top + r.bottom) / 2 };
    };
    const items = [...header.querySelectorAll("button, img, .cv-appname")].map((el) => ({
      name: el.getAttribute("aria-label") ?? el.getAttribute("alt") ?? el.textContent.trim(),
      ...box(el),
    }));
    return { header: box(header), items, width: window.innerWidth, name: getComputedStyle(header.querySelector(".cv-appname")).fontSize };
  });

const colour = (locator, property) => locator.evaluate((el, p) => getComputedStyle(el)[p], property);

/**
 * The colour once it has turned to `want`: tiles ease between colours, so one
 * read at once may be on the way. Answers the last one read after 10 s without it.
 */
async function colourTurned(page, locator, property, want) {
  const until = Date.now() + 10_000;
  for (;;) {
    const got = await colour(locator, property);
    if (got === want || Date.now() > until) return got;
    await page.waitForTimeout(50);
  }
}

test("header rows, product name size and filmstrip colours at the widths a photographer uses", { skip: appSkip, timeout: 240_000 }, async () => {
  const { page, errors } = served.run;
  await importSamples(page);
  await page.locator("[data-id]").first().click();
  // A whole selection makes the longest labels ("Sync 12", "Export 12").
  await page.keyboard.press("Control+a");
  await page.getByRole("button", { name: "Develop", exact: true }).click();
  await page.getByTestId("develop-view").waitFor();
  await page.getByRole("button", { name: "Import files" }).waitFor();

  for (const [width, nameSize] of [
    [1480, "20px"],
    [1280, "20px"],
    [1000, "17px"],
    [768, "17px"],
  ]) {
    await page.setViewportSize({ width, height: 920 });
    await page.waitForFunction((w) => window.innerWidth === w, width, { timeout: 10_000 });
    const { header, items, name } = await headerBoxes(page);
    assert.equal(name, nameSize, `product name at ${width} px`);
    // One row: every control is centred on one line across the header.
    const mids = items.map((i) => i.mid);
    assert.ok(Math.max(...mids) - Math.min(...mids) < 2, `one row at ${width} px: ${JSON.stringify(items.map((i) => [i.name, i.mid]))}`);
    // "?" and the maker's mark are always in view.
    for (const label of ["Keyboard shortcuts", "About Quillmere, Corvandelith Technologies Inc."]) {
      const item = items.find((i) => i.name === label);
      assert.ok(item && item.left >= 0 && item.right <= width, `${label} in view at ${width} px`);
    }
    if (width >= 1480) {
      // At the window's own width nothing needs scrolling: every action is in view.
      for (const item of items) assert.ok(item.left >= header.left && item.right <= width, `${item.name} in view at ${width} px`);
    }
  }

  await page.setViewportSize({ width: 1480, height: 920 });
  // The strip is the scrolling area around the row that holds the tiles.
  const strip = page.locator("[data-id]").first().locator("xpath=../..");
  assert.equal(await colour(strip, "backgroundColor"), "rgb(27, 27, 30)");
  const tiles = page.locator("button[data-id]");
  // The first tile alone active and selected; the second one at rest.
  const first = await tiles.first().getAttribute("data-id");
  await page.evaluate((id) => window.__quillmere.store.selectOnly(id), first);
  const rest = tiles.nth(1);
  await page.mouse.move(5, 5);
  // Selected a moment ago, so it starts from the selected colour.
  assert.equal(await colourTurned(page, rest, "backgroundColor", "rgb(14, 14, 16)"), "rgb(14, 14, 16)");
  await rest.hover();
  assert.equal(await colourTurned(page, rest, "backgroundColor", "rgb(40, 40, 43)"), "rgb(40, 40, 43)");
  assert.equal(await colour(tiles.first(), "backgroundColor"), "rgb(40, 40, 43)", "the active tile");
  assert.deepEqual(errors, []);
});
