// The develop panel in headless Chromium over a live store: what a unit test
// cannot reach (pointer capture and double-clicks on the curve, section state,
// one history step per drag).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harnessForFile, skipReason } from "./lib/browser.mjs";

const harness = harnessForFile("panel-harness.tsx");

async function open(query = "") {
  const page = await harness.open({ width: 360, height: 1400 }, query);
  await page.getByText("White balance").waitFor();
  return page;
}

const edits = (page) => page.evaluate(() => window.__panel.store.getState().photos[0].edits);
const labels = (page) => page.evaluate(() => window.__panel.store.historyOf("p1").stack.map((e) => e.label));

describe("develop panel in the browser", { skip: skipReason || false }, () => {
  it("adds, drags and removes curve points through the store, one history step per gesture", async () => {
    const page = await open();
    await page.getByRole("button", { name: "Tone curve" }).click();
    const svg = page.getByRole("img", { name: "Tone curve" });
    await svg.scrollIntoViewIfNeeded();
    const box = await svg.boundingBox();
    const at = (x, y) => [box.x + x * box.width, box.y + (1 - y) * box.height];

    // press on the diagonal adds a point and drags it
    await page.mouse.move(...at(0.5, 0.5));
    await page.mouse.down();
    for (let i = 1; i <= 5; i++) await page.mouse.move(...at(0.5 + i * 0.02, 0.5 + i * 0.05));
    // leaving the drawing keeps the drag through pointer capture
    await page.mouse.move(box.x + box.width * 2, box.y - 40);
    await page.mouse.up();
    let rgb = (await edits(page)).curve.rgb;
    assert.equal(rgb.length, 3);
    assert.ok(Math.abs(rgb[1][0] - 0.98) < 1e-9, `x held 0.02 short of the end: ${rgb[1][0]}`);
    assert.equal(rgb[1][1], 1);
    assert.deepEqual(await labels(page), ["Imported", "Tone curve"]);

    // double-clicking the end does nothing; the interior point goes
    await page.mouse.dblclick(...at(1, 1));
    assert.equal((await edits(page)).curve.rgb.length, 3);
    await page.mouse.dblclick(...at(rgb[1][0], rgb[1][1]));
    rgb = (await edits(page)).curve.rgb;
    assert.deepEqual(rgb, [[0, 0], [1, 1]]);

    // the red channel edits only its own list
    await page.getByRole("button", { name: "R", exact: true }).click();
    await page.mouse.click(...at(0.25, 0.6));
    const e = await edits(page);
    assert.equal(e.curve.r.length, 3);
    assert.deepEqual(e.curve.rgb, [[0, 0], [1, 1]]);
    await page.close();
  });

  it("a slider moved for two seconds is one history step under its label; a double-click resets it", async () => {
    const page = await open();
    const exposure = page.getByRole("slider", { name: "Exposure" });
    await exposure.focus();
    for (let i = 0; i < 10; i++) {
      await page.keyboard.press("ArrowRight");
      await page.waitForTimeout(200);
    }
    assert.ok(Math.abs((await edits(page)).exposure - 0.5) < 1e-9);
    assert.ok(await page.getByText("+0.50").isVisible());
    assert.deepEqual(await labels(page), ["Imported", "Exposure"]);
    await page.getByText("Exposure", { exact: true }).dblclick();
    assert.equal((await edits(page)).exposure, 0);
    await page.close();
  });

  it("crop presets turn the tool on and crop; black and white renames the mixer and keeps the last mode", async () => {
    const page = await open("?frame=1");
    await page.getByRole("button", { name: "Crop", exact: true }).click();
    await page.getByRole("button", { name: "1:1" }).click();
    let e = await edits(page);
    assert.ok(Math.abs(e.crop.x - 1 / 6) < 1e-9 && e.crop.y === 0);
    assert.equal(await page.evaluate(() => window.__panel.aspect), 1);
    await page.getByRole("button", { name: "Full sensor" }).click();
    e = await edits(page);
    assert.ok(e.crop.x < 0 && e.crop.w > 1);
    assert.equal(await page.evaluate(() => window.__panel.aspect), null);
    await page.getByRole("button", { name: "Done" }).click();

    await page.getByRole("button", { name: "Colour mixer" }).click();
    await page.getByRole("button", { name: "Luminance" }).click();
    await page.getByRole("checkbox", { name: "Black and white" }).check();
    await page.getByRole("button", { name: "Black and white mixer" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Hue", exact: true }).count(), 0);
    await page.getByRole("checkbox", { name: "Black and white" }).uncheck();
    const lum = page.getByRole("button", { name: "Luminance" });
    assert.match(await lum.getAttribute("class"), /text-accent/);
    assert.deepEqual((await labels(page)).slice(-2), ["Black and white", "Colour"]);
    await page.close();
  });
});
