// The cut-out dialog of an added object, tapped with the pointer in the served
// app. Small generated models stand in for the real ones: their decoder
// answers a disc around each keep tap, so the dialog's dimming shows which taps
// were kept. A tap while the dialog is still finding the object adds nothing,
// Shift turns a tap into its opposite, "Start over" forgets the taps and
// brings the automatic cut-out back, and a tap still waiting for the models
// when "Start over" is pressed is dropped.
import { test } from "node:test";
import assert from "node:assert/strict";
import { appForFile, appSkip } from "./lib/app.mjs";
import { importFolder, openPhotoHistory } from "./lib/page.mjs";
import { addObjectFrom, developPhoto, tapModelsHome } from "./lib/subject.mjs";

// While `on`, stored-matte reads (of the key `only`, when it is set) wait here: the
// subject queue they run in stays busy, and so does a dialog finding the object.
const hold = { on: false, only: null, held: [] };

let shoot;
const served = appForFile(
  () => {
    const made = tapModelsHome(["butterfly.jpg", "apple.jpg"]);
    shoot = made.shoot;
    return { home: made.home, exe: made.exe, viewport: { width: 1400, height: 900 } };
  },
  {
    ready: async ({ page }) => {
      await importFolder(page, shoot, "Imported 2 photos.");
      await page.route("**/ipc/matte_get", (route) =>
        hold.on && (!hold.only || (route.request().postData() ?? "").includes(hold.only)) ? hold.held.push(route) : route.continue(),
      );
    },
  },
);

const GREEN = "rgb(16, 185, 129)";
const RED = "rgb(239, 68, 68)";
// The overlay's alpha is round(255 × 0.78) where the matte keeps nothing; a spot above this is left out.
const DIMMED = 180;

const objectPrompts = (page) =>
  page.evaluate(() => {
    const s = window.__quillmere.store.getState();
    return s.photos.find((p) => p.id === s.activeId).edits.objects[0].q;
  });

async function historySince(page, start) {
  const { labels, index } = await openPhotoHistory(page);
  return labels.slice(start, index + 1);
}

function cutout(page) {
  const dialog = page.getByRole("dialog", { name: "Cut-out of apple" });
  const area = dialog.getByRole("img", { name: "Tap the photo to correct the cut-out" });
  return {
    dialog,
    area,
    finding: dialog.getByText("Finding the object…"),
    startOver: dialog.getByRole("button", { name: "Start over" }),
    /** A press at a picture point (0..1 on both axes), Shift held when asked. */
    async tap([x, y], { shift = false, button = "left" } = {}) {
      const box = await area.boundingBox();
      if (shift) await page.keyboard.down("Shift");
      await page.mouse.click(box.x + x * box.width, box.y + y * box.height, { button });
      if (shift) await page.keyboard.up("Shift");
    },
    /** The overlay's alpha, row by row over its 256 × 256 pixels: 0 where the matte keeps the object. */
    overlay: () => area.locator("canvas").evaluate((c) => Array.from(c.getContext("2d").getImageData(0, 0, 256, 256).data.filter((_, i) => i % 4 === 3))),
    dots: () => area.locator("span").evaluateAll((els) => els.map((e) => getComputedStyle(e).backgroundColor)),
  };
}

const alphaAt = (overlay, [x, y]) => overlay[Math.floor(y * 256) * 256 + Math.floor(x * 256)];
const differing = (a, b) => a.filter((v, i) => v !== b[i]).length;

/** Waits until every subject job queued so far has settled, and with it every tap it was working out. */
const queueDrained = (page) => page.evaluate(() => window.__quillmere.subject.runQueued(async () => undefined));

/** Waits until the dialog has drawn the matte of the object's current prompts and takes taps again. */
const found = (page) =>
  page.waitForFunction(
    () => {
      const q = window.__quillmere;
      const s = q.store.getState();
      const o = s.photos.find((p) => p.id === s.activeId).edits.objects[0];
      const area = document.querySelector('[aria-label="Tap the photo to correct the cut-out"]');
      return q.masks.peekMatte(q.masks.matteKey(o.src, o.q)) !== undefined && area?.style.cursor === "crosshair";
    },
    null,
    { timeout: 60_000 },
  );

/** Waits until the overlay is `expected` pixel for pixel; fails with the number of pixels unlike it. */
async function overlayBecomes(page, c, expected) {
  const same = await c.area
    .locator("canvas")
    .evaluate(
      (canvas, want) =>
        new Promise((resolve) => {
          const end = performance.now() + 10_000;
          const look = () => {
            const alpha = canvas.getContext("2d").getImageData(0, 0, 256, 256).data.filter((_, i) => i % 4 === 3);
            if (alpha.every((v, i) => v === want[i])) resolve(true);
            else if (performance.now() > end) resolve(false);
            else requestAnimationFrame(look);
          };
          look();
        }),
      expected,
    );
  if (!same) assert.equal(differing(await c.overlay(), expected), 0, "pixels of the overlay unlike the one expected");
}

/** Waits until the object's prompts are hand-made with `count` taps. */
const tapsStored = (page, count) =>
  page.waitForFunction(
    (n) => {
      const s = window.__quillmere.store.getState();
      const q = s.photos.find((p) => p.id === s.activeId).edits.objects[0].q;
      return !q.auto && q.points.length === 3 * n;
    },
    count,
    { timeout: 30_000 },
  );

/** Waits until the object's prompts hold `count` taps and the dialog has drawn their matte. */
// Steps of one label less than 1.2 s apart fold into one history step:
// a tap made after this wait is a step of its own.
const pastFold = (page) => page.waitForTimeout(1300);

async function settled(page, count) {
  await tapsStored(page, count);
  await found(page);
  await pastFold(page);
}

const FIRST = [0.25, 0.3];
let autoOverlay;
let opened;

test("taps while the object is being found, or with another button than the main one, add nothing", { skip: appSkip, timeout: 240_000 }, async () => {
  const { page, errors } = served.run;
  await developPhoto(page, "butterfly.jpg");
  // The develop view cuts the new object out with the models first; the dialog then starts from that cut-out.
  await addObjectFrom(page, "apple.jpg");
  await page.getByTitle("Tap what belongs to the object and what does not").click();
  const c = cutout(page);
  await c.area.waitFor({ timeout: 30_000 });
  await c.finding.waitFor({ state: "detached", timeout: 120_000 });
  autoOverlay = await c.overlay();
  assert.equal(await c.startOver.isDisabled(), true, "nothing to start over from yet");
  opened = (await openPhotoHistory(page)).index + 1;

  await c.dialog.getByRole("button", { name: "It chose the wrong thing: let me choose" }).click();
  await settled(page, 0);

  // The first tap's matte cannot be read yet: the dialog is busy until it can.
  hold.on = true;
  await c.tap(FIRST);
  await tapsStored(page, 1);
  await c.finding.waitFor({ timeout: 10_000 });
  assert.equal(await c.area.evaluate((e) => e.style.cursor), "progress");
  await c.tap([0.75, 0.75]);
  await c.tap([0.75, 0.3], { shift: true });
  assert.equal((await objectPrompts(page)).points.length, 3, "taps while busy were taken");

  hold.on = false;
  for (const route of hold.held.splice(0)) await route.continue();
  await c.finding.waitFor({ state: "detached", timeout: 60_000 });
  const overlay = await c.overlay();
  assert.ok(alphaAt(overlay, FIRST) < 40, `the tapped spot is kept: alpha ${alphaAt(overlay, FIRST)}`);
  assert.ok(alphaAt(overlay, [0.75, 0.75]) > DIMMED, "the spot tapped while busy stays left out");

  await c.tap([0.75, 0.75], { button: "right" });
  await c.tap([0.75, 0.75], { button: "middle" });
  // A tap taken while busy, or by another button, would have landed by the time the queue is empty.
  await queueDrained(page);
  const q = await objectPrompts(page);
  assert.equal(q.auto, false);
  assert.equal(q.points.length, 3, `only the first tap counts: ${q.points}`);
  assert.deepEqual([Math.abs(q.points[0] - FIRST[0]) < 0.01, Math.abs(q.points[1] - FIRST[1]) < 0.01, q.points[2]], [true, true, 1]);
  assert.deepEqual(await historySince(page, opened), ["Correct object cut-out", "Correct object cut-out"]);
  assert.deepEqual(await c.dots(), [GREEN]);
  assert.deepEqual(errors, []);
});

// The choice pressed, whether Shift is held, where, and the label the tap gets (1 keep, 0 remove).
const TAPS = [
  ["＋ Keep", false, [0.75, 0.3], 1],
  ["＋ Keep", true, [0.25, 0.75], 0],
  ["－ Remove", false, [0.75, 0.75], 0],
  ["－ Remove", true, [0.5, 0.55], 1],
];

test("Shift turns a keep tap into a remove tap and a remove tap into a keep tap", { skip: appSkip, timeout: 240_000 }, async () => {
  const { page, errors } = served.run;
  const c = cutout(page);
  // The test before ends soon after its own tap on a fast machine.
  await pastFold(page);
  for (const [i, [choice, shift, at, label]] of TAPS.entries()) {
    const what = `${choice}${shift ? " with Shift" : ""}`;
    await c.dialog.getByRole("button", { name: choice, exact: true }).click();
    await c.tap(at, { shift });
    await settled(page, i + 2);
    const points = (await objectPrompts(page)).points.slice(-3);
    assert.ok(Math.abs(points[0] - at[0]) < 0.01 && Math.abs(points[1] - at[1]) < 0.01, `${what}: stored at ${points}`);
    assert.equal(points[2], label, what);
    assert.equal((await c.dots()).at(-1), label ? GREEN : RED, `${what}: its dot`);
    const alpha = alphaAt(await c.overlay(), at);
    assert.ok(label ? alpha < 40 : alpha > DIMMED, `${what}: overlay alpha ${alpha} at the tap`);
  }
  assert.deepEqual((await historySince(page, opened)).slice(2), TAPS.map(() => "Correct object cut-out"));
  assert.deepEqual(errors, []);
});

test("Start over forgets the taps and the automatic cut-out comes back", { skip: appSkip, timeout: 120_000 }, async () => {
  const { page, errors } = served.run;
  const c = cutout(page);
  assert.ok(differing(await c.overlay(), autoOverlay) > 1000, "the taps changed the cut-out");
  await c.startOver.click();
  await page.waitForFunction(() => {
    const s = window.__quillmere.store.getState();
    return s.photos.find((p) => p.id === s.activeId).edits.objects[0].q.auto;
  });
  await found(page);
  assert.deepEqual(await objectPrompts(page), { auto: true, points: [] });
  assert.deepEqual(await c.dots(), []);
  await overlayBecomes(page, c, autoOverlay);
  assert.equal(await c.startOver.isDisabled(), true);
  assert.equal((await historySince(page, opened)).at(-1), "Find the object afresh");
  assert.deepEqual(errors, []);
});

test("a tap still being worked out when Start over is pressed is dropped, and the next tap counts", { skip: appSkip, timeout: 120_000 }, async () => {
  const { page, errors } = served.run;
  const c = cutout(page);
  await c.dialog.getByRole("button", { name: "＋ Keep", exact: true }).click();
  // A tap on the automatic cut-out gives hand-made prompts, so there is something to start over from.
  await c.tap([0.25, 0.75]);
  await page.waitForFunction(() => {
    const s = window.__quillmere.store.getState();
    return !s.photos.find((p) => p.id === s.activeId).edits.objects[0].q.auto;
  });
  await found(page);
  const before = (await objectPrompts(page)).points;

  // The models are busy with another cut-out, whose stored matte is slow to read: the next tap waits its turn.
  const other = { auto: false, points: [0.125, 0.5, 1] };
  hold.only = await page.evaluate((q) => {
    const s = window.__quillmere.store.getState();
    return window.__quillmere.masks.matteKey(s.photos.find((p) => p.id === s.activeId).edits.objects[0].src, q);
  }, other);
  hold.on = true;
  await page.evaluate((q) => {
    const s = window.__quillmere.store.getState();
    void window.__quillmere.subject.ensureOne(s.photos.find((p) => p.id === s.activeId).edits.objects[0].src, q);
  }, other);
  for (let i = 0; hold.held.length === 0; i++) {
    assert.ok(i < 200, "the other cut-out never asked for its matte");
    await new Promise((r) => setTimeout(r, 50));
  }
  await c.tap([0.75, 0.75]);
  await c.finding.waitFor();
  await c.startOver.click();
  await found(page);
  assert.deepEqual(await objectPrompts(page), { auto: true, points: [] });

  hold.on = false;
  hold.only = null;
  for (const route of hold.held.splice(0)) await route.continue();
  await queueDrained(page);
  assert.deepEqual(await objectPrompts(page), { auto: true, points: [] }, "the late tap landed on the restarted cut-out");
  assert.deepEqual(await c.dots(), []);
  await overlayBecomes(page, c, autoOverlay);
  assert.equal(await c.area.evaluate((e) => e.style.cursor), "crosshair");
  assert.deepEqual((await historySince(page, opened)).slice(-2), ["Correct object cut-out", "Find the object afresh"]);

  // The dialog is free again: a fresh tap starts from the automatic prompts, not from the dropped ones.
  await c.tap([0.75, 0.3]);
  await tapsStored(page, before.length / 3);
  await found(page);
  const q = await objectPrompts(page);
  assert.ok(Math.abs(q.points.at(-3) - 0.75) < 0.01 && Math.abs(q.points.at(-2) - 0.3) < 0.01 && q.points.at(-1) === 1, `the fresh tap: ${q.points}`);
  assert.deepEqual(q.points.slice(0, -3), before.slice(0, -3), "the fresh tap sits on the automatic prompts alone");
  assert.deepEqual(errors, []);
});
