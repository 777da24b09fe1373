// The page stays live while the subject models work, with the models setup
// builds: in the real window (WebKitGTK under Xvfb) and in headless Chromium
// against `quillmere --serve`. "Remove background" is pressed on one photo with
// the models not yet started and on a second one with them running; from the
// click until the develop view shows the cut-out a page timer is never held up
// for long, "Finding the subject…" is on screen at once, and a rating key
// pressed meanwhile reaches the store before the cut-out is made.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { EXE, appSkip, openApp, tempDir } from "./lib/app.mjs";
import { startDisplay, startWindow, windowSkip, x11 } from "./lib/window.mjs";

const MODELS = join(dirname(EXE), "models");
const noModels = existsSync(join(MODELS, "subject_encoder.onnx")) ? false : `no subject models in ${MODELS}; scripts/setup builds them`;

// How late a 20 ms page timer may fire from the click until the cut-out is on screen, and how
// soon the busy label must be painted after the click. A rating key applies within KEY_MS of
// its input event.
//
// The first run is the first use of two renderers, each with a WebGL context of its own: the
// subject tools' (the model input) and the edited thumbnails' (the photo's thumbnail with the
// cut-out). The browser sets up each new context in one call (0.2 to 0.3 s in headless
// Chromium), and a software GL driver builds its programs into machine code when a context takes
// its first picture (0.1 to 0.5 s) and draws for the first time (0.8 to 1.4 s for the develop
// program), on the page's thread and in one piece; WebKitGTK offers no WebGL in workers to move
// it to. Each renderer measures those three steps (FIRST_USE); in the first run only, a hold may
// pass LATE_MS by the time they took, and each must stay within FIRST_USE_MS. The second run
// uses the same renderers: every hold stays within LATE_MS.
const LATE_MS = 250;
const FIRST_USE_MS = 2500;
const FIRST_USE = ["renderer: new context", "renderer: first picture", "renderer: first drawing"];
const BUSY_MS = 300;
const KEY_MS = 200;

/**
 * Page code (sent as text): `openSamples()` imports the sample photos and
 * opens the first in Develop; `removeWatched(index, rating, say)` opens photo
 * `index`, presses "Remove background" and, until the develop view has drawn
 * the cut-out, records every time a 20 ms timer fired late, when the busy label
 * was painted and when the photo took `rating`. `say(point)` tells the test
 * where a click does nothing, once the run is under way, so that it can press
 * the rating key.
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
  const out = { holds: [], firstUse: [], busy: null, rated: null, landed: null, drawn: null, keyDelay: null };
  const before = viewPicture();
  let last = performance.now();
  const t0 = last;
  // Each late firing, with the span it held: [from, to] in ms after the click, and how late.
  const timer = setInterval(() => {
    const t = performance.now();
    if (t - last - 20 > 50) out.holds.push({ from: Math.round(last - t0), to: Math.round(t - t0), late: Math.round(t - last - 20) });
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
    out.landed = Math.round(performance.now() - t0);
    if (out.rated === null && now().rating === rating) out.rated = out.landed;
  });
  out.busy = Math.round(await painted);
  const canvas = document.querySelector("[data-testid=develop-view] canvas").getBoundingClientRect();
  say({ running: index, x: Math.round(canvas.left + canvas.width / 2), y: Math.round(canvas.top + canvas.height / 2) });
  await made;
  // The cut-out is on screen once the view's picture has changed: the checkerboard shows where the background was.
  await until(() => now().edits.backdrop?.on && !shows(LABEL), "the cut-out");
  for (const end = performance.now() + 60000; performance.now() < end; ) {
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    if (differs(viewPicture(), before)) {
      out.drawn = Math.round(performance.now() - t0);
      break;
    }
  }
  clearInterval(timer);
  out.firstUse = performance
    .getEntriesByType("measure")
    .filter((m) => m.startTime >= t0 && ${JSON.stringify(FIRST_USE)}.includes(m.name))
    .map((m) => ({ name: m.name, from: Math.round(m.startTime - t0), took: Math.round(m.duration) }));
  return out;
}

// The develop view's picture, shrunk to 32 × 32 pixels.
function viewPicture() {
  const small = document.createElement("canvas");
  small.width = small.height = 32;
  const ctx = small.getContext("2d");
  ctx.drawImage(document.querySelector("[data-testid=develop-view] canvas"), 0, 0, 32, 32);
  return ctx.getImageData(0, 0, 32, 32).data;
}

function differs(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += Math.abs(a[i] - b[i]);
  return sum / a.length > 2;
}
`;

/** How much of a hold is not a renderer's first use that it spans. */
function heldBeyondFirstUse(hold, uses) {
  const inside = uses.filter((u) => u.from >= hold.from - 5 && u.from + u.took <= hold.to + 5);
  return hold.late - inside.reduce((sum, u) => sum + u.took, 0);
}

/** Reports both runs, then checks each: the first one starts the models and the two renderers. */
function checkRuns(t, where, runs) {
  runs.forEach((run, i) => {
    const worst = run.holds.reduce((w, h) => (h.late > w.late ? h : w), { late: 0 });
    t.diagnostic(
      `${where}, run ${i + 1}: busy label painted after ${run.busy} ms, timer at most ${worst.late} ms late ` +
        `(at ${worst.from} ms), holds ${JSON.stringify(run.holds)}, renderers' first use ${JSON.stringify(run.firstUse)}, ` +
        `rated at ${run.rated} ms (${run.keyDelay} ms after the key), cut-out made at ${run.landed} ms, drawn at ${run.drawn} ms`,
    );
  });
  runs.forEach((run, i) => checkRun(where, run, i + 1));
}

function checkRun(where, run, n) {
  assert.ok(run.busy <= BUSY_MS, `${where}, run ${n}: "Finding the subject…" painted ${run.busy} ms after the click`);
  assert.ok(run.drawn !== null, `${where}, run ${n}: the develop view never showed the cut-out`);
  const excused = n === 1 ? run.firstUse : [];
  for (const hold of run.holds) {
    const beyond = heldBeyondFirstUse(hold, excused);
    assert.ok(beyond <= LATE_MS, `${where}, run ${n}: a page timer fired ${hold.late} ms late (${beyond} ms of it no renderer's first use) from ${hold.from} ms after the click`);
  }
  for (const use of excused) assert.ok(use.took <= FIRST_USE_MS, `${where}, run ${n}: a renderer's ${use.name.slice(10)} took ${use.took} ms`);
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
    checkRuns(t, "window", [answer.value.cold, answer.value.warm]);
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
    checkRuns(t, "Chromium", results);
    assert.equal(await page.evaluate(() => globalThis.crossOriginIsolated), false, "the served page is not cross-origin isolated, as the window is not");
    assert.deepEqual(errors, []);
  });
});
