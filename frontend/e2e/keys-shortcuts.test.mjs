// The frame's keyboard in headless Chromium over a live store: real focus
// decides which element owns a key (text fields, sliders, an open dialog).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harnessForFile, skipReason } from "./lib/browser.mjs";

const harness = harnessForFile("keys-harness.tsx");

async function open() {
  const page = await harness.open({ width: 900, height: 700 });
  await page.getByText("module library").waitFor();
  return page;
}

const state = (page) =>
  page.evaluate(() => {
    const k = window.__keys;
    const s = k.store.getState();
    return {
      module: s.module,
      active: s.activeId,
      ratings: s.photos.map((p) => p.rating),
      dialog: k.dialog,
      cropping: k.cropping,
      before: k.before,
      tool: k.tool.id,
    };
  });

describe("keyboard shortcuts in the browser", { skip: skipReason || false }, () => {
  it("a text field keeps its letters and digits; a focused slider keeps the arrows but digits still rate", async () => {
    const page = await open();
    const search = page.getByRole("searchbox", { name: "Search" });
    await search.click();
    await page.keyboard.type("d5");
    await page.keyboard.press("ArrowRight");
    assert.equal(await search.inputValue(), "d5");
    let s = await state(page);
    assert.equal(s.module, "library");
    assert.deepEqual(s.ratings, [0, 0, 0]);
    assert.equal(s.active, "a");

    const slider = page.getByRole("slider", { name: "Exposure" });
    await slider.focus();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("3");
    assert.equal(await slider.inputValue(), "51");
    s = await state(page);
    assert.equal(s.active, "a");
    assert.deepEqual(s.ratings, [3, 0, 0]);

    await page.locator("body").click({ position: { x: 600, y: 600 } });
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Shift+D");
    s = await state(page);
    assert.equal(s.active, "b");
    assert.equal(s.module, "develop");
    await page.close();
  });

  it("with the shortcuts dialog open no key acts and Escape closes only the dialog", async () => {
    const page = await open();
    await page.keyboard.press("d");
    await page.getByRole("button", { name: "Crop" }).click();
    assert.equal((await state(page)).cropping, true);
    await page.getByRole("button", { name: "Keyboard shortcuts" }).click();
    const dialog = page.getByRole("dialog", { name: "Keyboard shortcuts" });
    await dialog.waitFor();
    assert.equal(await dialog.locator("dt").count(), 17);
    assert.equal(await dialog.locator("dt").nth(2).textContent(), "0 – 5");
    await page.keyboard.press("5");
    await page.keyboard.press("g");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    const s = await state(page);
    assert.deepEqual(s.ratings, [0, 0, 0]);
    assert.equal(s.module, "develop");
    assert.equal(s.cropping, true, "the Escape that closed the dialog did not also end cropping");

    // Now the frame has the keys again: R toggles cropping, Escape ends it and lets go of a tool.
    await page.keyboard.press("\\");
    await page.keyboard.press("r");
    assert.equal((await state(page)).cropping, false);
    await page.keyboard.press("r");
    assert.equal((await state(page)).cropping, true);
    await page.keyboard.press("Escape");
    assert.equal((await state(page)).cropping, false);
    await page.evaluate(() => window.__keys.setTool({ ...window.__keys.tool, id: "mask-1", pick: true }));
    // An update from outside an event is rendered in a later task.
    await page.waitForFunction(() => window.__keys.tool.id === "mask-1");
    await page.keyboard.press("Escape");
    const after = await state(page);
    assert.equal(after.tool, null);
    assert.equal(after.before, true);
    await page.close();
  });

  it("behind a component's own dialog or the About box no key acts, and Escape closes only that box", async () => {
    const page = await open();
    await page.keyboard.press("d");
    await page.getByRole("button", { name: "Crop" }).click();
    for (const [opener, name] of [
      ["Fix cut-out", "Cut-out"],
      ["About", "Quillmere"],
    ]) {
      await page.getByRole("button", { name: opener, exact: true }).click();
      const dialog = page.getByRole("dialog", { name: new RegExp("^" + name) });
      await dialog.waitFor();
      for (const key of ["5", "Delete", "x", "g", "r", "\\"]) await page.keyboard.press(key);
      let s = await state(page);
      assert.deepEqual(s.ratings, [0, 0, 0], `no rating behind ${name}`);
      assert.equal(s.dialog, null, `no remove dialog over ${name}`);
      assert.equal(s.module, "develop");
      assert.equal(s.before, false);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      s = await state(page);
      assert.equal(s.cropping, true, `the Escape that closed ${name} did not also end cropping`);
    }
    // Closed again, the keys act.
    await page.keyboard.press("5");
    assert.deepEqual((await state(page)).ratings, [5, 0, 0]);
    await page.close();
  });
});
