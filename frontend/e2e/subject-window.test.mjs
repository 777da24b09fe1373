// The page stays live while the subject models work, with the models setup
// builds: in the real window (WebKitGTK under Xvfb) and in headless Chromium
// against `quillmere --serve`. "Remove background" is pressed on one photo with
// the models not yet started and on a second one with them running; during
// each run a page timer is never held up for long, "Finding the subject…" is
// on screen at once, and a rating key pressed meanwhile reaches the store
// before the cut-out lands.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { EXE, appSkip, openApp, tempDir } from "./lib/app.mjs";
import { startDisplay, startWindow, windowSkip, x11 } from "./lib/window.mjs";

const MODELS = join(dirname(EXE), "models");
const noModels = existsSync(join(MODELS, "subject_encoder.onnx")) ? false : `no subject models in ${MODELS}; scripts/setup builds them`;

// How late a 20 ms page timer may fire during a run with the models started, and how soon the
// busy label must be painted after the click. The first run starts the engine, whose page-side
// steps (the model files arriving, the first drawing of the model input, which compiles the
// develop shader in a software GL) each hold the page for up to a second or two; the model
// runs themselves, seconds long, must never. A rating key applies within KEY_MS of its input event.
const LATE_MS = 250;
const LATE_COLD_MS = 3000;
const BUSY_MS = 300;
const KEY_MS = 200;

/**
 * Page code (sent as text): `openSamples()` imports the sample photos and
 * opens the first in Develop; `removeWatched(index, rating, say)` opens photo
 * `index`, presses "Remove background" and, until the cut-out lands, records
 * the worst lateness of a 20 ms timer, when the busy label was painted and
 * when the photo took `rating`. `say(point)` tells the test where a click does
 * nothing, once the run is under way, so that it can press the rating key.
 */
const PAGE = `
const q = window.__quillmere;
const LABEL = "Finding the subject…";
const until = async (check, what, ms = 300000) => {
  const end = performance.now() + ms;
  for (;;) {
    const v = check();
    if (v) return v;
    if (performance.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 50));
  }
};
const button = (name) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === name);
const shows = (text) => [...document.querySelectorAll("[role=status]")].some((e) => e.textContent.includes(text));
const opened = () => {
  const view = document.querySelector("[data-testid=develop-view]");
  return view && !view.textContent.includes("Opening…");
};

async function openSamples() {
  (await until(() => button("Try sample photos"), "the empty catalog")).click();
  await until(() => q.store.getState().photos.length >= 2, "the sample photos");
}

// Waits until the page has been idle for a second (a 20 ms timer never more than 50 ms late):
// the photo's own opening and the library's thumbnails are no part of the model run.
async function quiet() {
  const end = performance.now() + 120000;
  let last = performance.now();
  let calm = last;
  while (performance.now() < end && last - calm < 1000) {
    await new Promise((r) => setTimeout(r, 20));
    const t = performance.now();
    if (t - last > 70) calm = t;
    last = t;
  }
}

async function removeWatched(index, rating, say) {
  const photo = q.store.getState().photos[index];
  q.store.selectOnly(photo.id);
  const develop = button("Develop");
  if (develop && !document.querySelector("[data-testid=develop-view]")) develop.click();
  await until(opened, "the photo in Develop");
  await quiet();
  const now = () => q.store.getState().photos.find((p) => p.id === photo.id);
  const out = { late: 0, busy: null, rated: null, landed: null, keyDelay: null };
  let last = performance.now();
  const t0 = last;
  // The run ends when its matte is made; the photo's edit and the view's drawing of the cut-out
  // follow, and are no model work.
  let ended = null;
  const timer = setInterval(() => {
    const t = performance.now();
    if (ended === null) out.late = Math.max(out.late, t - last - 20);
    if (out.rated === null && now().rating === rating) out.rated = Math.round(t - t0);
    last = t;
  }, 20);
  // The rating key's way from the input event to the store: the shortcut handler listens below this.
  const keyed = (e) => {
    if (e.key !== String(rating)) return;
    window.removeEventListener("keydown", keyed, true);
    setTimeout(() => {
      if (now().rating === rating) out.keyDelay = Math.round(performance.now() - e.timeStamp);
    }, 0);
  };
  window.addEventListener("keydown", keyed, true);
  // Painted: the first frame after the label entered the page has been drawn.
  const painted = new Promise((resolve) => {
    const seen = () => {
      if (!shows(LABEL)) return false;
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
      return true;
    };
    if (seen()) return;
    const watch = new MutationObserver(() => seen() && watch.disconnect());
    watch.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  button("Remove background").click();
  // The same pending run as the click's: it settles just before the photo is edited.
  const made = q.subject.ensureOne(photo.path, { auto: true, points: [] }).then(() => {
    ended = performance.now();
    out.late = Math.max(out.late, ended - last - 20);
    out.landed = Math.round(ended - t0);
    if (out.rated === null && now().rating === rating) out.rated = out.landed;
  });
  out.busy = Math.round(await painted);
  const canvas = document.querySelector("[data-testid=develop-view] canvas").getBoundingClientRect();
  say({ running: index, x: Math.round(canvas.left + canvas.width / 2), y: Math.round(canvas.top + canvas.height / 2) });
  await made;
  await until(() => now().edits.backdrop?.on && !shows(LABEL), "the cut-out");
  clearInterval(timer);
  out.late = Math.round(out.late);
  return out;
}
`;

function checkRun(t, where, run, n) {
  t.diagnostic(
    `${where}, run ${n}: busy label painted after ${run.busy} ms, timer at most ${run.late} ms late, ` +
      `rated at ${run.rated} ms (${run.keyDelay} ms after the key), cut-out made at ${run.landed} ms`,
  );
  const late = n === 1 ? LATE_COLD_MS : LATE_MS;
  assert.ok(run.busy <= BUSY_MS, `${where}, run ${n}: "Finding the subject…" painted ${run.busy} ms after the click`);
  assert.ok(run.late <= late, `${where}, run ${n}: a page timer fired ${run.late} ms late during the run`);
  assert.ok(run.keyDelay !== null && run.keyDelay <= KEY_MS, `${where}, run ${n}: the rating reached the store ${run.keyDelay} ms after its key`);
  assert.ok(run.rated !== null && run.rated <= run.landed, `${where}, run ${n}: the rating key applied at ${run.rated} ms, the cut-out was made at ${run.landed} ms`);
}

describe("the window during a model run", { skip: windowSkip || noModels }, () => {
  let x;
  before(async () => {
    x = await startDisplay();
  });
  after(() => x?.stop());

  test("stays live: timers on time, the busy label at once, a rating key applied mid-run", { timeout: 900_000 }, async (t) => {
    // Each run reports where to click; the test then clicks there and types the rating through X.
    const say = `(m) => window.webkit.messageHandlers.qmProbe.postMessage(JSON.stringify(m))`;
    const run = `${PAGE}
      await openSamples();
      const cold = await removeWatched(0, 3, ${say});
      const warm = await removeWatched(1, 4, ${say});
      return { cold, warm };
    `;
    const w = startWindow(x.display, x.home, { run });
    t.after(() => w.close());
    const title = await w.title();
    for (const [index, key] of [
      [0, "3"],
      [1, "4"],
    ]) {
      const m = await w.message((m) => m.running === index, `run ${index}`, 300_000);
      x11(x.display, "click-type", title, m.x, m.y, key);
    }
    const answer = await w.ran;
    assert.equal(answer.error, undefined, answer.error);
    checkRun(t, "window", answer.value.cold, 1);
    checkRun(t, "window", answer.value.warm, 2);
  });
});

describe("the served page during a model run", { skip: appSkip || noModels }, () => {
  test("stays live: timers on time, the busy label at once, a rating key applied mid-run", { timeout: 900_000 }, async (t) => {
    const run = await openApp({ home: tempDir(), viewport: { width: 1400, height: 900 } });
    t.after(() => run.close());
    const { page, errors } = run;
    // The page says where a click does nothing once the run is under way; the test presses the key.
    const running = [];
    await page.exposeFunction("qmRunning", (m) => running.push(m));
    await page.evaluate(`${PAGE}; window.qmPage = { openSamples, removeWatched };`);
    await page.evaluate(() => window.qmPage.openSamples());
    const results = [];
    for (const [index, key] of [
      [0, "3"],
      [1, "4"],
    ]) {
      const done = page.evaluate(([i, r]) => window.qmPage.removeWatched(i, r, window.qmRunning), [index, Number(key)]);
      const end = Date.now() + 300_000;
      while (!running.some((m) => m.running === index) && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
      const m = running.find((m) => m.running === index);
      assert.ok(m, `run ${index} never said it was under way`);
      await page.mouse.click(m.x, m.y);
      await page.keyboard.press(key);
      results.push(await done);
    }
    checkRun(t, "Chromium", results[0], 1);
    checkRun(t, "Chromium", results[1], 2);
    assert.equal(await page.evaluate(() => globalThis.crossOriginIsolated), false, "the served page is not cross-origin isolated, as the window is not");
    assert.deepEqual(errors, []);
  });
});
