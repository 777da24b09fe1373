// The masks panel and the on-photo handles in headless Chromium over a live
// store: what a unit test cannot reach (pointer capture, presses that must or
// must not reach the view beneath, live strokes, one history step per drag).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harnessForFile, skipReason } from "./lib/browser.mjs";

const harness = harnessForFile("masks-harness.tsx", { bodyStyle: "margin:0" });

async function open() {
  const page = await harness.open({ width: 1000, height: 1400 });
  await page.getByText("Masks").first().waitFor();
  return page;
}

/**
 * Colours drawn on a range's track near its left end and at `at` of its width
 * (the right end unless given), read from a screenshot of the slider; the
 * thumb must lie between the two.
 */
async function trackEnds(page, slider, at = 0.97) {
  await slider.scrollIntoViewIfNeeded();
  const box = await slider.boundingBox();
  const png = (await page.screenshot({ clip: box })).toString("base64");
  return page.evaluate(
    async ({ png, at }) => {
      const img = new Image();
      img.src = "data:image/png;base64," + png;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      const y = Math.floor(img.height / 2);
      const px = (x) => Array.from(g.getImageData(Math.round(x), y, 1, 1).data.slice(0, 3));
      return { left: px(img.width * 0.03), right: px(img.width * at) };
    },
    { png, at },
  );
}

const masks = (page) => page.evaluate(() => window.__masks.store.getState().photos[0].edits.masks);
const labels = (page) => page.evaluate(() => window.__masks.store.historyOf("p1").stack.map((e) => e.label));
const tool = (page) => page.evaluate(() => window.__masks.tool);
const seen = (page) => page.evaluate(() => window.__masks.seen);
/** Page coordinates of a picture point (no crop or turn: the frame is at 20, 20, 600 x 400 in the view). */
const at = (u, v) => [20 + u * 600, 20 + v * 400];

describe("masks panel and handles in the browser", { skip: skipReason || false }, () => {
  it("paints strokes live and stores each as one step; Alt presses and key sizes behave", async () => {
    const page = await open();
    await page.getByRole("button", { name: "✎ Brush", exact: true }).click();
    assert.equal((await labels(page)).at(-1), "Add brush 1");
    assert.equal((await tool(page)).id, (await masks(page))[0].id);

    await page.mouse.move(...at(0.25, 0.5));
    await page.mouse.down();
    for (let i = 1; i <= 15; i++) await page.mouse.move(...at(0.25 + i / 60, 0.5));
    // Leaving the view keeps the stroke through pointer capture.
    await page.mouse.move(900, 300);
    await page.mouse.up();
    let s = await seen(page);
    assert.ok(s.lives.length > 3, "the stroke was drawn live");
    assert.equal(s.lives.at(-1), null);
    assert.equal(s.viewPresses, 0, "a painting press does not reach the view");
    let strokes = (await masks(page))[0].parts[0].shape.strokes;
    assert.equal(strokes.length, 1);
    const pts = strokes[0].pts;
    assert.deepEqual(pts.slice(0, 2), [0.25, 0.5]);
    // The points follow the pointer, off the picture too: (900, 300) is u = 880 / 600, v = 280 / 400.
    assert.deepEqual(pts.slice(-4).map((v) => Math.round(v * 1e4) / 1e4), [0.5, 0.5, 1.4667, 0.7]);
    assert.equal(strokes[0].size, 0.06);
    assert.equal((await labels(page)).filter((l) => l.startsWith("Brush stroke")).length, 1);

    // A click without moving stores a one-point stroke.
    await page.mouse.click(...at(0.7, 0.3));
    strokes = (await masks(page))[0].parts[0].shape.strokes;
    assert.deepEqual(strokes[1].pts, [0.7, 0.3]);
    assert.equal((await labels(page)).at(-1), "Brush stroke 2");

    // Alt-drag is left to the view (it pans a zoomed photo).
    await page.keyboard.down("Alt");
    await page.mouse.click(...at(0.4, 0.4));
    await page.keyboard.up("Alt");
    assert.equal((await masks(page))[0].parts[0].shape.strokes.length, 2);
    assert.equal((await seen(page)).viewPresses, 1);

    await page.keyboard.press("]");
    assert.ok(Math.abs((await tool(page)).size - 0.069) < 1e-12);
    // The keys still size the brush right after the Size slider was used.
    await page.getByRole("slider", { name: "Size" }).focus();
    await page.keyboard.press("[");
    assert.ok(Math.abs((await tool(page)).size - 0.06) < 1e-12);
    await page.getByRole("button", { name: "Erase", exact: true }).click();
    await page.mouse.click(...at(0.7, 0.3));
    assert.equal((await labels(page)).at(-1), "Erase stroke 3");
    assert.equal((await masks(page))[0].parts[0].shape.strokes[2].erase, true);

    await page.getByRole("button", { name: "Clear", exact: true }).click();
    assert.deepEqual((await masks(page))[0].parts[0].shape.strokes, []);
    await page.mouse.click(...at(0.7, 0.3));
    assert.equal((await labels(page)).at(-1), "Erase stroke 1");
    await page.close();
  });

  it("drags gradient and oval dots as one step each without reaching the view", async () => {
    const page = await open();
    await page.getByRole("button", { name: "▤ Linear", exact: true }).click();
    const mid = page.getByRole("slider", { name: "Move the gradient" });
    await mid.waitFor();
    await page.mouse.move(...at(0.5, 0.375));
    await page.mouse.down();
    for (let i = 1; i <= 3; i++) await page.mouse.move(...at(0.5 + i * (0.1 / 3), 0.375 + i * (0.1 / 3)));
    await page.mouse.up();
    const g = (await masks(page))[0].parts[0].shape;
    assert.deepEqual([g.x0, g.y0, g.x1, g.y1].map((v) => Math.round(v * 1e4) / 1e4), [0.6, 0.3, 0.6, 0.65]);
    assert.equal((await labels(page)).filter((l) => l === "Move gradient").length, 1);
    assert.equal((await seen(page)).viewPresses, 0);
    // A press beside the dots reaches the view.
    await page.mouse.click(...at(0.1, 0.9));
    assert.equal((await seen(page)).viewPresses, 1);

    await page.getByRole("button", { name: "Done" }).click();
    await page.getByRole("button", { name: "◯ Radial", exact: true }).click();
    const width = page.getByRole("slider", { name: "Oval width" }).first();
    const box = await width.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(...at(0.6, 0.5));
    await page.mouse.move(...at(0.5, 0.5));
    await page.mouse.up();
    assert.equal((await masks(page))[1].parts[0].shape.rx, 0.01);
    assert.equal((await labels(page)).at(-1), "Size oval");
    await page.close();
  });

  it("arms the picker and passes clicks on the picture only; adjustment sliders hide the tint", async () => {
    const page = await open();
    await page.getByRole("button", { name: "◐ Brightness", exact: true }).click();
    assert.equal(await page.getByLabel("Click the photo to pick").count(), 0);
    await page.getByRole("button", { name: "Pick a brightness from the photo" }).click();
    await page.getByRole("button", { name: "Click a spot on the photo…" }).waitFor();
    await page.mouse.click(...at(0.5, 0.25));
    await page.mouse.click(5, 5);
    assert.deepEqual((await seen(page)).picks, [[0.5, 0.25]]);
    assert.equal((await seen(page)).viewPresses, 0);

    await page.getByRole("slider", { name: "Amount" }).fill("40");
    assert.equal((await tool(page)).show, true);
    await page.getByRole("slider", { name: "Shadows" }).fill("30");
    assert.equal((await tool(page)).show, false);
    assert.equal((await masks(page))[0].adj.shadows, 30);
    assert.deepEqual((await labels(page)).slice(-2), ["Mask amount", "Mask shadows"]);
    await page.screenshot({ path: process.env.QM_MASKS_SHOT ?? "/tmp/qm-masks.png", fullPage: false });
    await page.close();
  });

  it("brightness and colour sliders show their scales; other sliders keep the plain track", async () => {
    const page = await open();
    await page.getByRole("button", { name: "◐ Brightness", exact: true }).click();
    const darkest = await trackEnds(page, page.getByRole("slider", { name: "Darkest" }));
    const smooth = await trackEnds(page, page.getByRole("slider", { name: "Smoothness" }));
    assert.ok(darkest.left[0] < 60 && darkest.right[0] > 190, `grey scale ${JSON.stringify(darkest)}`);
    assert.ok(Math.abs(smooth.left[0] - smooth.right[0]) < 12, `plain track ${JSON.stringify(smooth)}`);
    await page.getByRole("button", { name: "❖ Colour", exact: true }).click();
    const hue = await trackEnds(page, page.getByRole("slider", { name: "Colour" }), 0.3);
    // A third of the way along a hue scale that starts at red is green.
    assert.ok(hue.left[0] > 180 && hue.left[1] < 130, `hue scale start ${JSON.stringify(hue)}`);
    assert.ok(hue.right[1] > 150 && hue.right[0] < 120, `hue scale third ${JSON.stringify(hue)}`);
    await page.close();
  });
});
