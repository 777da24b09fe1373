// The filmstrip in headless Chromium: an ordinary mouse wheel scrolls it
// sideways, Shift leaves the wheel to the browser, choosing a photo elsewhere
// brings its button into view, and a long strip holds only the buttons near
// the screen.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { bundle, openPage, skipReason, srcModule } from "./lib/browser.mjs";

const code = () =>
  bundle([
    `import { createElement } from ${srcModule("../node_modules/react")};`,
    `import { createRoot } from ${srcModule("../node_modules/react-dom/client")};`,
    `import { Filmstrip } from ${srcModule("presets/Filmstrip.tsx")};`,
    `export { testPhoto } from ${srcModule("testing/photos.ts")};`,
    `export * as store from ${srcModule("store/index.ts")};`,
    `export function mount(el) { createRoot(el).render(createElement(Filmstrip)); }`,
  ]);

// Just the layout the strip's utility classes give it in the app.
const CSS = `
  body { margin: 0; width: 600px; }
  .flex { display: flex; } .gap-1\\.5 { gap: 6px; }
  .overflow-x-auto { overflow-x: auto; } .overflow-y-hidden { overflow-y: hidden; }
  .shrink-0 { flex-shrink: 0; } .h-14 { height: 56px; } .w-20 { width: 80px; }
`;

let browser;
let page;
const strip = () => page.evaluate(() => document.querySelector("#strip > div").scrollLeft);

before(async () => {
  if (skipReason) return;
  browser = await openPage(await code(), {
    html: `<!doctype html><html><head><style>${CSS}</style></head><body><div id="strip"></div></body></html>`,
    viewport: { width: 600, height: 300 },
  });
  page = browser.page;
  await page.evaluate(() => {
    const { store, mount, testPhoto } = globalThis.QM;
    globalThis.wheels = [];
    window.addEventListener("wheel", (e) => globalThis.wheels.push(e.defaultPrevented));
    // No picture behind them: the strip's scrolling is under test, not its thumbnails.
    const photos = Array.from({ length: 30 }, (_, i) => testPhoto("p" + i, { path: "gone:" + i, name: `IMG_${String(i).padStart(4, "0")}.jpg` }));
    store.addPhotos(photos);
    store.selectOnly("p0");
    mount(document.getElementById("strip"));
  });
  await page.locator("[data-id=p0]").waitFor();
});
after(async () => {
  await browser?.close();
});

describe("filmstrip", { skip: skipReason || false }, () => {
  it("a plain wheel scrolls sideways by its vertical movement; with Shift the browser's scrolling applies", async () => {
    await page.mouse.move(300, 40);
    await page.mouse.wheel(0, 200);
    await page.waitForFunction(() => document.querySelector("#strip > div").scrollLeft > 0);
    assert.equal(await strip(), 200);
    await page.keyboard.down("Shift");
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Shift");
    await page.waitForFunction(() => globalThis.wheels.length === 2);
    // The plain wheel was taken by the strip; the shifted one was left to the browser.
    assert.deepEqual(await page.evaluate(() => globalThis.wheels), [true, false]);
    // The browser scrolls a frame after it dispatched the event: wait for it, so
    // that its scroll cannot land on top of the next test's scroll into view.
    await page.waitForFunction(() => document.querySelector("#strip > div").scrollLeft === 100);
  });

  it("the active photo is scrolled into view, and a click chooses by the modifier held", async () => {
    await page.evaluate(() => globalThis.QM.store.selectOnly("p25"));
    await page.waitForFunction(() => {
      const b = document.querySelector("[data-id=p25]").getBoundingClientRect();
      return b.left >= 0 && b.right <= 600;
    });
    await page.locator("[data-id=p24]").click({ modifiers: ["Control"] });
    await page.locator("[data-id=p22]").click({ modifiers: ["Shift"] });
    const state = await page.evaluate(() => {
      const s = globalThis.QM.store.getState();
      return { active: s.activeId, selected: [...s.selected].sort() };
    });
    assert.equal(state.active, "p22");
    assert.ok(["p22", "p23", "p24"].every((id) => state.selected.includes(id)), JSON.stringify(state));
    await page.locator("[data-id=p20]").click();
    const only = await page.evaluate(() => globalThis.QM.store.getState().selected);
    assert.deepEqual(only, ["p20"]);
  });
});

describe("a filmstrip of 1,200 photos", { skip: skipReason || false }, () => {
  let long;
  const shown = () =>
    long.page.evaluate(() => {
      const box = document.querySelector("#strip > div").getBoundingClientRect();
      const active = document.querySelector(`[data-id="${globalThis.QM.store.getState().activeId}"]`)?.getBoundingClientRect();
      return {
        buttons: document.querySelectorAll("#strip button").length,
        activeInView: !!active && active.left >= box.left && active.right <= box.right,
      };
    });

  before(async () => {
    long = await openPage(await code(), {
      html: `<!doctype html><html><head><style>${CSS}</style></head><body><div id="strip"></div></body></html>`,
      viewport: { width: 600, height: 300 },
    });
    await long.page.evaluate(() => {
      const { store, mount, testPhoto } = globalThis.QM;
      const photos = Array.from({ length: 1200 }, (_, i) => testPhoto("q" + i, { path: "gone:" + i, name: `IMG_${String(i).padStart(4, "0")}.jpg` }));
      store.addPhotos(photos);
      store.selectOnly("q0");
      mount(document.getElementById("strip"));
    });
    await long.page.locator("[data-id=q0]").waitFor();
  });
  after(async () => {
    await long?.close();
  });

  it("holds only the buttons near the screen, wherever the active photo or the wheel takes it", async () => {
    const { page } = long;
    assert.ok((await shown()).buttons < 60, JSON.stringify(await shown()));
    // The row is as long as all 1,200 buttons, so the scroll bar spans the catalog.
    assert.ok(await page.evaluate(() => document.querySelector("#strip > div").scrollWidth > 1200 * 80));

    for (const id of ["q1100", "q1199", "q7"]) {
      await page.evaluate((to) => globalThis.QM.store.selectOnly(to), id);
      await page.waitForFunction((to) => {
        const b = document.querySelector(`[data-id="${to}"]`)?.getBoundingClientRect();
        return !!b && b.left >= 0 && b.right <= 600;
      }, id);
      const now = await shown();
      assert.ok(now.buttons < 60 && now.activeInView, `${id}: ${JSON.stringify(now)}`);
    }

    // Stepping as the arrow keys do keeps the active photo in view, one photo past the edge at a time.
    await page.evaluate(() => globalThis.QM.store.selectOnly("q600"));
    await page.waitForFunction(() => !!document.querySelector("[data-id=q600]"));
    for (let i = 0; i < 12; i++) await page.evaluate(() => globalThis.QM.store.step(1));
    await page.waitForFunction(() => {
      const b = document.querySelector("[data-id=q612]")?.getBoundingClientRect();
      return !!b && b.left >= 0 && b.right <= 600;
    });

    // A long wheel movement lands among drawn buttons.
    await page.mouse.move(300, 40);
    const from = await page.evaluate(() => document.querySelector("#strip > div").scrollLeft);
    await page.mouse.wheel(0, 20000);
    await page.waitForFunction((was) => document.querySelector("#strip > div").scrollLeft >= was + 20000, from);
    await page.waitForFunction(() => {
      const box = document.querySelector("#strip > div").getBoundingClientRect();
      return !!document.elementFromPoint(box.left + box.width / 2, box.top + 20)?.closest("button[data-id]");
    });
    assert.ok((await shown()).buttons < 60);
  });
});
