// The tap overlay in headless Chromium: which presses become prompts, which
// reach the view beneath, and the dots the taps leave.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harnessForFile, skipReason } from "./lib/browser.mjs";

const harness = harnessForFile("subject-harness.tsx", { bodyStyle: "margin:0" });

async function open(query = "") {
  const page = await harness.open({ width: 500, height: 400 }, query);
  await page.getByRole("application", { name: "Tap the photo to correct the cut-out" }).waitFor();
  return page;
}

const seen = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__overlay.seen)));
const dots = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll("[role=application] span")).map((d) => {
      const r = d.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2, colour: getComputedStyle(d).backgroundColor };
    }),
  );
/** Waits until no tap's prompts are being worked out: they settle asynchronously, slowly on a loaded machine. */
async function settle(page) {
  await page.waitForFunction(() => !window.__overlay.taps.working);
}

describe("tap overlay in the browser", { skip: skipReason || false }, () => {
  it("turns taps into points with dots, keeps them from the view, and lets other presses through", async () => {
    const page = await open();
    // The frame starts at (50, 50) and is 300 × 200: the middle of the picture is at (200, 150).
    await page.mouse.click(200, 150);
    await settle(page);
    await page.keyboard.down("Shift");
    await page.mouse.click(125, 100);
    await page.keyboard.up("Shift");
    await settle(page);
    let s = await seen(page);
    assert.deepEqual(s.changes.at(-1), { auto: false, points: [0.5, 0.5, 1, 0.25, 0.25, 0] });
    assert.deepEqual(s.beneath, []);
    const d = await dots(page);
    assert.deepEqual(
      d.map((p) => [Math.round(p.x), Math.round(p.y), p.colour]),
      [
        [200, 150, "rgb(16, 185, 129)"],
        [125, 100, "rgb(239, 68, 68)"],
      ],
    );

    await page.mouse.click(200, 150, { button: "right" });
    await page.keyboard.down("Alt");
    await page.mouse.click(200, 150);
    await page.keyboard.up("Alt");
    await page.mouse.dblclick(300, 200);
    await settle(page);
    s = await seen(page);
    // The double-click's own presses become taps; the double-click itself stays in the overlay.
    assert.deepEqual(s.beneath, ["down 2", "down 0 alt"]);
    // The second press of the double-click is dropped while the first one's prompts are worked out, or adds its own point.
    const count = s.changes.length;
    assert.ok(count === 3 || count === 4, `changes ${count}`);

    // Outside the frame: nothing; while busy: nothing.
    await page.mouse.click(20, 20);
    await page.evaluate(() => window.__controls.setBusy(true));
    // Outside an event React draws the change a moment later; a tap before that would not find the overlay busy yet.
    await page.waitForFunction(() => getComputedStyle(document.querySelector("[role=application]")).cursor === "progress");
    await page.mouse.click(200, 150);
    await settle(page);
    s = await seen(page);
    assert.equal(s.changes.length, count);
    assert.deepEqual(s.beneath, ["down 2", "down 0 alt"]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector("[role=application]")).cursor), "progress");
    await page.close();
  });

  it("drops a tap whose prompts arrive after the prompts were started over", async () => {
    const page = await open();
    await page.mouse.click(200, 150);
    await settle(page);
    // Hold the engine queue so the next tap's prompts are still being worked out when the user starts over.
    await page.evaluate(() => {
      window.__overlay.runQueued(() => new Promise((resolve) => (window.__release = resolve)));
    });
    await page.mouse.click(125, 100);
    await page.evaluate(() => window.__controls.setQ({ auto: false, points: [] }));
    await page.evaluate(() => window.__release());
    await settle(page);
    const s = await seen(page);
    assert.deepEqual(s.changes, [{ auto: false, points: [0.5, 0.5, 1] }]);
    assert.deepEqual(await dots(page), []);
    // The overlay takes taps again, building on the new prompts.
    await page.mouse.click(200, 150);
    await settle(page);
    assert.deepEqual((await seen(page)).changes.at(-1), { auto: false, points: [0.5, 0.5, 1] });
    await page.close();
  });

  it("reports a tap on the sensor beyond the picture and adds nothing", async () => {
    const page = await open("?wide");
    await page.mouse.click(55, 150);
    await settle(page);
    assert.equal(await page.evaluate(() => window.__overlay.store.getState().toast), "That spot is outside the picture the subject was found in.");
    assert.deepEqual((await seen(page)).changes, []);
    await page.close();
  });
});
