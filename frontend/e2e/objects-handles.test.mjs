// The objects panel and the placement handles in headless Chromium over a
// live store, driven by pointer: selecting from the list and on the photo,
// moving, sizing and turning by the handles (one history step per drag),
// presses with Alt left to the view, and the panel's show, order, copy and
// remove buttons.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harnessForFile, skipReason } from "./lib/browser.mjs";

const harness = harnessForFile("objects-harness.tsx", { bodyStyle: "margin:0" });

const objects = (page) => page.evaluate(() => window.__objects.store.getState().photos[0].edits.objects);
// The history after its first entry, the photo as opened.
const labels = (page) => page.evaluate(() => window.__objects.store.historyOf("p1").stack.slice(1).map((e) => e.label));
const selectedId = (page) => page.evaluate(() => window.__objects.tool.id);
/** Page coordinates of a picture point (no crop or turn: the frame is at 20, 20, 600 x 400 in the view). */
const at = (u, v) => [20 + u * 600, 20 + v * 400];

async function drag(page, from, to, { alt = false } = {}) {
  if (alt) await page.keyboard.down("Alt");
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: 8 });
  await page.mouse.up();
  if (alt) await page.keyboard.up("Alt");
}

describe("objects panel and placement handles in the browser", { skip: skipReason || false }, () => {
  it("selects from the list and on the photo; moves, sizes and turns with one step per drag", async () => {
    const page = await harness.open({ width: 1000, height: 900 });
    await page.getByText("Bird").waitFor();
    const [bird, post] = await objects(page);
    assert.equal(await page.getByRole("slider", { name: "Turn object" }).count(), 0);
    await page.getByRole("button", { name: "Bird", exact: true }).click();
    await page.getByRole("slider", { name: "Turn object" }).waitFor();
    assert.equal(await selectedId(page), "@object:" + bird.id);

    // Move: the grab point follows the pointer, 60 and 40 pixels are 0.1 of the picture each way.
    await drag(page, at(0.3, 0.5), at(0.4, 0.6));
    let [b] = await objects(page);
    assert.deepEqual([b.x, b.y], [0.4, 0.6]);
    // Turn: the knob dragged straight to the right of the centre gives 90.
    const knob = await page.getByRole("slider", { name: "Turn object" }).boundingBox();
    await drag(page, [knob.x + knob.width / 2, knob.y + knob.height / 2], at(0.6, 0.6));
    [b] = await objects(page);
    assert.equal(b.angle, 90);
    // Size: a corner 0.1 long-edge units from the centre of a square gives 0.1 x 2 / sqrt 2.
    const corner = await page.getByRole("slider", { name: "Object size" }).first().boundingBox();
    await drag(page, [corner.x + corner.width / 2, corner.y + corner.height / 2], at(0.5, 0.6));
    [b] = await objects(page);
    assert.ok(Math.abs(b.size - 0.14142) < 0.002, `size ${b.size}`);
    assert.deepEqual(await labels(page), ["Move object", "Turn object", "Object size"]);

    // A press with Alt on the object goes to the view and moves nothing.
    const presses = await page.evaluate(() => window.__objects.seen.viewPresses);
    await drag(page, at(0.4, 0.6), at(0.1, 0.1), { alt: true });
    assert.deepEqual((await objects(page))[0], b);
    assert.equal(await page.evaluate(() => window.__objects.seen.viewPresses), presses + 1);

    // The other object's dashed outline selects it.
    await page.mouse.click(...at(0.7, 0.5));
    assert.equal(await selectedId(page), "@object:" + post.id);
    await page.close();
  });

  it("shows, hides, reorders, copies and removes from the panel", async () => {
    const page = await harness.open({ width: 1000, height: 900 });
    await page.getByText("Bird").waitFor();
    const [bird, post] = await objects(page);
    await page.getByRole("button", { name: "Post", exact: true }).click();
    // Hiding the object being placed keeps it selected with its handles.
    await page.getByRole("checkbox", { name: "Post shown" }).uncheck();
    assert.equal((await objects(page))[1].on, false);
    assert.equal(await selectedId(page), "@object:" + post.id);
    assert.equal(await page.getByRole("slider", { name: "Turn object" }).count(), 1);
    await page.getByRole("checkbox", { name: "Post shown" }).check();

    // "To front" is off for the last object; on the first it moves it to the end.
    assert.equal(await page.getByRole("button", { name: "To front" }).isDisabled(), true);
    await page.getByRole("button", { name: "Bird", exact: true }).click();
    await page.getByRole("button", { name: "To front" }).click();
    assert.deepEqual((await objects(page)).map((o) => o.name), ["Post", "Bird"]);

    // "Duplicate" puts a copy beside it and selects the copy.
    await page.getByRole("button", { name: "Duplicate" }).click();
    const list = await objects(page);
    const copy = list[2];
    assert.equal(copy.name, "Bird copy");
    assert.notEqual(copy.id, bird.id);
    assert.deepEqual([copy.x, copy.y], [0.35, 0.53]);
    assert.equal(await selectedId(page), "@object:" + copy.id);

    // Removing the selected object lets go of it; "Done" lets go of another.
    await page.getByRole("button", { name: "Remove Bird copy" }).click();
    assert.equal(await selectedId(page), null);
    await page.getByRole("button", { name: "Post", exact: true }).click();
    await page.getByRole("button", { name: "Done" }).click();
    assert.equal(await selectedId(page), null);
    assert.deepEqual(await labels(page), ["Hide object", "Show object", "Bring object to front", "Duplicate object", "Remove Bird copy"]);
    await page.close();
  });
});
