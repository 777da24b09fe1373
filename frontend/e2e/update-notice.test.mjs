// The update notice bar and status card as a real page lays them out:
// buttons per kind of update, line breaks in the notes, roles, the style sheet.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { bundle, openPage, skipReason, srcModule } from "./lib/browser.mjs";

const skip = skipReason || false;
const code = () =>
  bundle([`export * from ${srcModule("update/check.ts")};`, `export * from ${srcModule("update/notice.ts")};`], { name: "QMU" });

let browser;
let page;
before(async () => {
  if (skip) return;
  browser = await openPage(await code(), { viewport: { width: 1000, height: 700 } });
  page = browser.page;
});
after(async () => {
  await browser?.close();
});

/** Runs one check in the page against a fixed answer; the opener records what it was asked. */
async function announce(info) {
  await page.evaluate(async (info) => {
    window.opened = [];
    window.checker?.stop();
    window.checker = QMU.createUpdateChecker({
      product: "quillmere",
      app: "Quillmere",
      version: "0.12.5",
      platform: "linux",
      openUrl: (url) => {
        window.opened.push(url);
        throw new Error("the opener fails");
      },
      check: async () => info,
      storage: { read: () => null, write: () => undefined },
    });
    await window.checker.check(false);
  }, info);
}

const base = { version: "0.13.0", date: null, notes: "", url: "https://example.com/get", required: false, minVersion: null, requiredNote: "" };
const bar = () =>
  page.evaluate(() => {
    const b = document.querySelector(".cvu-bar");
    if (!b) return null;
    return {
      count: document.querySelectorAll(".cvu-bar").length,
      role: b.getAttribute("role"),
      live: b.getAttribute("aria-live"),
      title: b.querySelector("strong")?.textContent,
      paragraphs: [...b.querySelectorAll("p")].map((p) => ({ cls: p.className, text: p.innerText })),
      buttons: [...b.querySelectorAll("button")].map((x) => x.textContent),
      position: getComputedStyle(b).position,
      z: getComputedStyle(b).zIndex,
      last: document.body.lastElementChild === b,
    };
  });

describe("update notice", { skip }, () => {
  it("a dismissible update offers Download and Later, keeps the notes' line breaks and goes on Download", async () => {
    await announce({ ...base, notes: "  Faster export.\nNew crop presets.\n" });
    const shown = await bar();
    assert.deepEqual(
      { ...shown, paragraphs: shown.paragraphs },
      {
        count: 1,
        role: "status",
        live: "polite",
        title: "Quillmere 0.13.0 is available",
        paragraphs: [{ cls: "", text: "Faster export.\nNew crop presets." }],
        buttons: ["Download", "Later"],
        position: "fixed",
        z: "2147482000",
        last: true,
      },
    );
    await page.click(".cvu-go");
    assert.deepEqual(await page.evaluate(() => window.opened), ["https://example.com/get"]);
    assert.equal(await bar(), null);
  });

  it("a required update has no Later, stays after Download and is an alert dialog", async () => {
    await announce({ ...base, required: true });
    const shown = await bar();
    assert.equal(shown.role, "alertdialog");
    assert.deepEqual(shown.buttons, ["Download"]);
    assert.deepEqual(shown.paragraphs, [
      { cls: "cvu-note", text: "This update is required: install Quillmere 0.13.0 to keep using Quillmere." },
    ]);
    await page.click(".cvu-go");
    assert.notEqual(await bar(), null);
  });

  it("a required update without a link shows no button; the server's own note wins", async () => {
    await announce({ ...base, url: null, required: true, requiredNote: "Version 0.12 stops working in January." });
    const shown = await bar();
    assert.deepEqual(shown.buttons, []);
    assert.equal(shown.paragraphs[0].text, "Version 0.12 stops working in January.");
  });

  it("Later removes the bar; a second find replaces the first; the style sheet is added once", async () => {
    await announce(base);
    await announce({ ...base, version: "0.14.0" });
    const shown = await bar();
    assert.equal(shown.count, 1);
    assert.equal(shown.title, "Quillmere 0.14.0 is available");
    await page.click(".cvu-later");
    assert.equal(await bar(), null);
    assert.equal(await page.evaluate(() => document.querySelectorAll("#cvu-css").length), 1);
  });

  it("server texts stay text", async () => {
    await announce({ ...base, notes: "<img src=x onerror=\"window.pwned=1\">" });
    assert.equal(await page.evaluate(() => document.querySelector(".cvu-bar img")), null);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
  });

  it("the card shows the status, disables its button while checking and follows the result", async () => {
    const seen = await page.evaluate(async () => {
      document.querySelectorAll(".cvu-bar").forEach((b) => b.remove());
      let answer;
      const checker = QMU.createUpdateChecker({
        product: "quillmere",
        app: "Quillmere",
        version: "0.12.5",
        platform: "linux",
        openUrl: () => undefined,
        check: () => new Promise((r) => (answer = r)),
        storage: { read: () => null, write: () => undefined },
        document: null,
      });
      const box = document.createElement("div");
      document.body.appendChild(box);
      const remove = QMU.updateCard(box, checker);
      const status = () => box.querySelector(".cvu-card p").textContent;
      const button = box.querySelector(".cvu-card button");
      const states = [[box.querySelector("h3").textContent, status(), button.textContent, button.disabled]];
      button.click();
      states.push([status(), button.disabled]);
      answer(null);
      await new Promise((r) => setTimeout(r, 0));
      states.push([status(), button.disabled]);
      remove();
      states.push(box.children.length);
      const disabled = QMU.createUpdateChecker({ product: "q", app: "Q", version: "1", platform: "linux", openUrl: () => undefined, enabled: false });
      QMU.updateCard(box, disabled);
      states.push(box.children.length);
      return states;
    });
    assert.deepEqual(seen, [
      ["Updates", "Quillmere 0.12.5. Updates are checked once a day.", "Check for Updates", false],
      ["Checking for updates…", true],
      ["Quillmere 0.12.5 is the newest version.", false],
      0,
      0,
    ]);
  });
});
