// Benchmark of a large library (not a test), in the served app in headless
// Chromium and in the real window under Xvfb. For each size it writes a
// catalog of generated photos (edits with masks and brush strokes, snapshots,
// keywords; the photo files are hard links to a few small generated JPEGs),
// starts the app on it and measures, on the page's own clock:
//   open      from navigation start until the grid shows tiles and the page
//             has drawn a frame and answered a timer after that
//   first30   the longest stretch the page's thread gave no answer in the
//             first 30 s (in the window only from the moment the probe runs,
//             one second after the page's load event; the delay of the probe
//             itself counts too)
//   rateSave  from the first rating (a key press as soon as the grid is
//             usable) until the save holding it has been answered, so the
//             rating is in catalog.json (every rating of the run is checked
//             in the file afterwards: "in file")
//   saveTask  the longest stretch without an answer during a later rating's
//             save (from its key press until the save is answered)
//   saveMs    how long that save took from the request to the answer
//   scroll    the longest stretch without an answer while the grid scrolls a
//             screen at a time and photos are rated between, until the
//             resulting save is answered
//   tiles     the grid's tiles in the page at the end
//   phases    when the page marked each step of the catalog's way ("qm …"
//             performance marks: asked, answered, first and all bytes, the
//             readers ready, the first piece, read, in the state), the page's
//             load events and the grid's first tiles, on the same clock
//   bigGaps   [when, how long] of every stretch over 60 ms without an answer
//             until the grid was shown
//   measures  the renderer's own measures of its first context, picture and
//             drawing [name, start, ms], when they came before the grid
//   lateGaps, firstSave, firstRated  after the grid was shown: every stretch
//             over 100 ms without an answer in the first 30 s, the first
//             rating's save [request, answer] and the rating's own time
//   scrollGaps, ratedAt, scrollSaves  while scrolling: every stretch over
//             50 ms without an answer, the ratings and the saves [start, ms],
//             on a clock from the first scroll
//   failedWhy every save that failed, and what it answered
// "Without an answer" is measured by a 5 ms timer chain on the page's thread
// (the longest gap less the 5 ms), in both engines; Chromium's long-task
// entries are shown beside it (longTask) where they exist.
//
// usage: node frontend/e2e/library-bench.mjs [--photos 5000,20000] [--where chromium,window]
//          [--rounds N] [--app LABEL=EXE]... [--profile DIR]
//   The window's runs share one cache of compiled GPU programs (Mesa's shader
//   cache, which a desktop keeps under ~/.cache), filled by a first start on a
//   small library before anything is measured, as after any earlier start of
//   the application; --cold-gpu measures the very first start instead, where
//   the graphics driver builds the web view's and the renderer's programs
//   (about 1.5 s more on the page's thread with a software driver).
//   Without --app it measures QM_EXE (or build/src/quillmere); each executable
//   needs its shell module beside it. --profile writes Chromium CPU profiles of
//   the opening and of a save into DIR and prints where their time went.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_ARGS, EXE, startServe, tempDir } from "./lib/app.mjs";
import { writeLibraryCatalog } from "./lib/libraryCatalog.mjs";
import { startDisplay, startWindow } from "./lib/window.mjs";

const { values: opts } = parseArgs({
  options: {
    photos: { type: "string", default: "5000,20000" },
    where: { type: "string", default: "chromium,window" },
    rounds: { type: "string", default: "1" },
    "cold-gpu": { type: "boolean", default: false },
    app: { type: "string", multiple: true },
    profile: { type: "string" },
  },
});
const apps = (opts.app ?? [`current=${EXE}`]).map((a) => {
  const at = a.indexOf("=");
  return at < 0 ? { label: a, exe: a } : { label: a.slice(0, at), exe: a.slice(at + 1) };
});
for (const { exe } of apps) if (!existsSync(exe)) throw new Error(`no executable at ${exe}`);
const sizes = opts.photos.split(",").map(Number);
const places = opts.where.split(",").filter(Boolean);
const rounds = Number(opts.rounds);

/**
 * Runs in the page as early as it can: a 5 ms timer chain that notes every
 * gap in the page's answers, the moment the grid first shows tiles and a
 * frame has been drawn after it, and the catalog saves. Self-contained: it
 * travels to the page as text.
 */
function installMonitor() {
  if (window.__qmBench) return window.__qmBench;
  const TICK = 5;
  const m = { started: performance.now(), gaps: [], longTasks: [], tilesAt: null, openAt: null, openBound: false, saves: [] };
  window.__qmBench = m;
  let last = performance.now();
  const beat = () => {
    const now = performance.now();
    const gap = now - last - TICK;
    if (gap > 20) m.gaps.push([last, Math.round(gap)]);
    last = now;
    if (m.tilesAt === null && document.querySelector("main [data-id]")) {
      m.tilesAt = now;
      // Shown once a frame has been drawn with the tiles and a timer has run after it.
      requestAnimationFrame(() => setTimeout(() => (m.openAt = performance.now())));
    }
    setTimeout(beat, TICK);
  };
  setTimeout(beat, TICK);
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) m.longTasks.push([e.startTime, Math.round(e.duration)]);
    }).observe({ type: "longtask", buffered: true });
  } catch {
    // no long-task entries in this engine
  }
  const fetch0 = window.fetch;
  window.fetch = function (input, init) {
    const url = String(input instanceof Request ? input.url : input);
    const answer = fetch0.call(this, input, init);
    if (url.endsWith("/ipc/save_catalog")) {
      const save = { start: performance.now(), end: null, ok: null };
      m.saves.push(save);
      answer.then(
        (r) => {
          Object.assign(save, { end: performance.now(), ok: r.ok });
          if (!r.ok) r.clone().text().then((t) => (save.why = r.status + " " + t));
        },
        (e) => Object.assign(save, { end: performance.now(), ok: false, why: String(e) }),
      );
    }
    return answer;
  };
  return m;
}

/** Runs in the page after installMonitor: the measurements of the header. Self-contained, sent as text. */
async function drive() {
  const m = window.__qmBench;
  const store = () => window.__quillmere.store;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (check, ms, what) => {
    const end = performance.now() + ms;
    while (!check()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  };
  const longest = (from, to) => Math.max(0, ...m.gaps.filter(([t, g]) => t + g >= from && t <= to).map(([, g]) => g));
  const longestTask = (from, to) => Math.max(0, ...m.longTasks.filter(([t, d]) => t + d >= from && t <= to).map(([, d]) => d));
  const key = (k) => window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  /** Rates the active photo with a value it does not hold; answers the press time and the value. */
  const rate = () => {
    const s = store().getState();
    const now = s.photos.find((p) => p.id === s.activeId).rating;
    const value = (now + 2) % 6;
    const at = performance.now();
    key(String(value));
    return { at, value, id: s.activeId };
  };
  /**
   * Waits for the save of a change made at `at` to be answered; answers it. That
   * save starts no sooner than the save delay after the change (a save sent in
   * between was built before it); the request may go later, once it is built.
   */
  const savedAfter = async (at, ms = 180_000) => {
    const from = at + store().SAVE_DELAY_MS;
    let save;
    await until(() => (save = m.saves.find((x) => x.start >= from && x.end !== null)), ms, "a save");
    return save;
  };
  const out = { photos: 0 };
  await until(() => m.openAt !== null, 600_000, "the grid");
  out.open = Math.round(m.openAt);
  out.openBound = m.openBound;
  out.photos = store().getState().photos.length;
  out.measures = performance.getEntriesByType("measure").map((e) => [e.name, Math.round(e.startTime), Math.round(e.duration)]);
  out.bigGaps = m.gaps.filter(([, g]) => g > 60).map(([t, g]) => [Math.round(t), g]);
  {
    const nav = performance.getEntriesByType("navigation")[0];
    const at = { dcl: nav?.domContentLoadedEventEnd, load: nav?.loadEventEnd, tiles: m.tilesAt };
    for (const e of performance.getEntriesByType("mark")) if (e.name.startsWith("qm ")) at[e.name.slice(3)] = e.startTime;
    for (const e of performance.getEntriesByType("resource")) if (/\.js$/.test(e.name)) at["script " + e.name.split("/").pop()] = e.responseEnd;
    out.phases = Object.fromEntries(Object.entries(at).filter(([, v]) => v != null).map(([k, v]) => [k, Math.round(v)]));
  }

  const first = rate();
  const firstSave = await savedAfter(first.at);
  out.rateSave = Math.round(firstSave.end - first.at);
  out.rated = [first];

  // The first 30 s since navigation start.
  if (performance.now() < 30_000) await sleep(30_000 - performance.now());
  out.first30 = longest(0, 30_000);
  out.first30Task = longestTask(0, 30_000);
  // After the grid: every stretch over 100 ms, and the first rating's save [request, answer].
  out.lateGaps = m.gaps.filter(([t, g]) => g > 100 && t + g >= m.openAt && t <= 30_000).map(([t, g]) => [Math.round(t), g]);
  out.firstSave = [Math.round(firstSave.start), Math.round(firstSave.end)];
  out.firstRated = Math.round(first.at);

  // A later rating, once everything has settled.
  key("ArrowRight");
  await sleep(300);
  const second = rate();
  const secondSave = await savedAfter(second.at);
  await sleep(200);
  out.saveTask = longest(second.at, secondSave.end + 100);
  out.saveLongTask = longestTask(second.at, secondSave.end + 100);
  out.saveMs = Math.round(secondSave.end - secondSave.start);
  out.rated.push(second);

  // Scrolling a screen at a time, rating between.
  const grid = (() => {
    for (let p = document.querySelector("main [data-id]")?.parentElement; p; p = p.parentElement) {
      if (/(auto|scroll)/.test(getComputedStyle(p).overflowY) && p.scrollHeight > p.clientHeight) return p;
    }
    return null;
  })();
  const scrollStart = performance.now();
  for (let i = 0; i < 24; i++) {
    if (grid) grid.scrollTop += grid.clientHeight;
    await sleep(80);
    if (i % 6 === 5) {
      const tile = [...document.querySelectorAll("main [data-id]")].find((t) => {
        const r = t.getBoundingClientRect();
        return r.top >= 0 && r.bottom <= innerHeight;
      });
      if (tile) store().selectOnly(tile.dataset.id);
      await sleep(50);
      out.rated.push(rate());
    }
  }
  const lastSave = await savedAfter(out.rated[out.rated.length - 1].at);
  await sleep(200);
  out.scroll = longest(scrollStart, lastSave.end + 100);
  out.scrollLongTask = longestTask(scrollStart, lastSave.end + 100);
  out.scrollGaps = m.gaps.filter(([t, g]) => g > 50 && t + g >= scrollStart && t <= lastSave.end + 100).map(([t, g]) => [Math.round(t - scrollStart), g]);
  out.ratedAt = out.rated.slice(2).map((r) => Math.round(r.at - scrollStart));
  // A save not answered yet shows null for its time.
  out.scrollSaves = m.saves
    .filter((x) => x.start >= scrollStart)
    .map((x) => [Math.round(x.start - scrollStart), x.end === null ? null : Math.round(x.end - x.start)]);
  out.scrolled = grid ? Math.round(grid.scrollTop) : null;
  out.tiles = document.querySelectorAll("main [data-id]").length;
  out.savesFailed = m.saves.filter((x) => x.ok === false).length;
  out.failedWhy = m.saves.filter((x) => x.ok === false).map((x) => [Math.round(x.start), Math.round(x.end), x.why]);
  return out;
}

/** Checks that every rating the run made is in the catalog file. */
function checkRatings(file, rated) {
  const catalog = JSON.parse(readFileSync(file, "utf8"));
  const byId = new Map(catalog.photos.map((p) => [p.id, p]));
  // A photo rated twice keeps its last rating.
  const last = new Map(rated.map((r) => [r.id, r.value]));
  const wrong = [...last].filter(([id, value]) => byId.get(id)?.rating !== value);
  return wrong.length === 0 ? "yes" : `no (${wrong.length} of ${last.size} missing)`;
}

let pictures;
/** A few small JPEGs of different looks, drawn and encoded by Chromium. */
async function makePictures() {
  if (pictures) return pictures;
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  try {
    const page = await browser.newPage();
    const encoded = await page.evaluate(async () => {
      const out = [];
      for (let i = 0; i < 24; i++) {
        const c = document.createElement("canvas");
        c.width = 320;
        c.height = 240;
        const g = c.getContext("2d");
        const grad = g.createLinearGradient(0, 0, 320, 240);
        grad.addColorStop(0, `hsl(${i * 15}, 60%, 30%)`);
        grad.addColorStop(1, `hsl(${i * 15 + 120}, 50%, 70%)`);
        g.fillStyle = grad;
        g.fillRect(0, 0, 320, 240);
        for (let k = 0; k < 40; k++) {
          g.fillStyle = `hsla(${(i * 37 + k * 53) % 360}, 70%, 50%, 0.5)`;
          g.beginPath();
          g.arc((k * 71) % 320, (k * 43 + i * 17) % 240, 6 + (k % 30), 0, Math.PI * 2);
          g.fill();
        }
        const blob = await new Promise((r) => c.toBlob(r, "image/jpeg", 0.85));
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let text = "";
        for (let j = 0; j < bytes.length; j += 0x8000) text += String.fromCharCode(...bytes.subarray(j, j + 0x8000));
        out.push(btoa(text));
      }
      return out;
    });
    pictures = encoded.map((b) => Buffer.from(b, "base64"));
    return pictures;
  } finally {
    await browser.close();
  }
}

async function library(count) {
  const home = tempDir("qm-libbench-");
  const made = await writeLibraryCatalog(home, count, { pictures: await makePictures() });
  return { home, ...made };
}

/** Where the time of a CPU profile went: the functions with the most time of their own. */
function profileSummary(profile, top = 12) {
  const self = new Map();
  const dt = profile.timeDeltas;
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  for (let i = 0; i < profile.samples.length; i++) {
    const n = byId.get(profile.samples[i]);
    const f = n.callFrame;
    const name = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + (dt[i] ?? 0) / 1000);
  }
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, top).map(([name, ms]) => `    ${Math.round(ms)} ms  ${name}`).join("\n");
}

/**
 * Chromium driven over its debugging pipe with nothing but the page's own
 * domains: Playwright turns on network tracking, which copies every request
 * body into the debugger's messages (a save of 20,000 photos makes one too
 * long for Node to read) and costs the browser time while it measures.
 */
async function chromiumPage(url, profileDir) {
  const child = spawn(
    CHROMIUM,
    [...CHROMIUM_ARGS, "--headless=new", "--remote-debugging-pipe", `--user-data-dir=${profileDir}`, "--window-size=1480,920", "about:blank"],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const exited = new Promise((resolve) => child.once("exit", resolve));
  let next = 1;
  const waiting = new Map();
  let pending = Buffer.alloc(0);
  child.stdio[4].on("data", (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (let end = pending.indexOf(0); end >= 0; end = pending.indexOf(0)) {
      const message = JSON.parse(pending.subarray(0, end).toString("utf8"));
      pending = pending.subarray(end + 1);
      const w = waiting.get(message.id);
      if (!w) continue;
      waiting.delete(message.id);
      if (message.error) w.reject(new Error(`${w.method}: ${message.error.message}`));
      else w.resolve(message.result);
    }
  });
  const send = (method, params = {}, sessionId) =>
    new Promise((resolve, reject) => {
      const id = next++;
      waiting.set(id, { resolve, reject, method });
      child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + "\0");
    });
  const { targetInfos } = await send("Target.getTargets");
  const target = targetInfos.find((t) => t.type === "page");
  const { sessionId } = await send("Target.attachToTarget", { targetId: target.targetId, flatten: true });
  const page = (method, params) => send(method, params, sessionId);
  return {
    page,
    navigate: () => page("Page.navigate", { url }),
    async evaluate(expression) {
      const { result, exceptionDetails } = await page("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
      return result.value;
    },
    async close() {
      child.kill("SIGTERM");
      await exited;
    },
  };
}

async function inChromium(exe, count, label) {
  const lib = await library(count);
  const profiling = opts.profile && count === sizes[0];
  const served = await startServe({ home: lib.home, exe });
  const profileDir = tempDir("qm-chromium-");
  const browser = await chromiumPage(served.url, profileDir);
  try {
    await browser.page("Page.enable");
    await browser.page("Page.addScriptToEvaluateOnNewDocument", { source: `(${installMonitor.toString()})()` });
    if (profiling) {
      await browser.page("Profiler.enable");
      await browser.page("Profiler.setSamplingInterval", { interval: 500 });
      await browser.page("Profiler.start");
    }
    await browser.navigate();
    // The navigation commits a moment later; until then the blank page answers.
    for (;;) {
      const there = await browser.evaluate(`location.origin === ${JSON.stringify(served.origin)} && !!window.__qmBench`).catch(() => false);
      if (there) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    if (profiling) {
      await browser.evaluate(
        "new Promise((resolve) => { const t = setInterval(() => { if (window.__qmBench && window.__qmBench.openAt !== null) { clearInterval(t); resolve(); } }, 200); })",
      );
      const { profile } = await browser.page("Profiler.stop");
      mkdirSync(opts.profile, { recursive: true });
      writeFileSync(join(opts.profile, `${label}-open-${count}.cpuprofile`), JSON.stringify(profile));
      console.log(`  profile of the opening (${label}, ${count} photos):\n${profileSummary(profile)}`);
      await browser.page("Profiler.start");
    }
    const result = await browser.evaluate(`(${drive.toString()})()`);
    if (profiling) {
      const { profile } = await browser.page("Profiler.stop");
      writeFileSync(join(opts.profile, `${label}-rest-${count}.cpuprofile`), JSON.stringify(profile));
      console.log(`  profile of rating, saving and scrolling (${label}, ${count} photos):\n${profileSummary(profile)}`);
    }
    result.inFile = checkRatings(lib.file, result.rated);
    return { ...result, mb: Math.round(lib.bytes / 1e5) / 10 };
  } finally {
    await browser.close();
    await served.stop();
    rmSync(profileDir, { recursive: true, force: true });
    rmSync(lib.home, { recursive: true, force: true });
  }
}

let xvfb = null;
process.on("exit", () => xvfb?.stop());
async function display() {
  xvfb ??= await startDisplay();
  return xvfb.display;
}

/** Mesa's cache of compiled GPU programs, shared by the window's runs; one per executable, so builds do not share it. */
const gpuCaches = new Map();
function gpuCache(exe) {
  if (!gpuCaches.has(exe)) gpuCaches.set(exe, { dir: tempDir("qm-libbench-gpu-"), warm: opts["cold-gpu"] });
  return gpuCaches.get(exe);
}
process.on("exit", () => {
  for (const { dir } of gpuCaches.values()) rmSync(dir, { recursive: true, force: true });
});

async function inWindow(exe, count) {
  const cache = gpuCache(exe);
  if (!cache.warm) {
    cache.warm = true;
    await inWindow(exe, 40);
  }
  const lib = await library(count);
  // The probe runs a second after the page's load event; how late it started counts as a gap.
  const body = `
    const m = (${installMonitor.toString()})();
    const nav = performance.getEntriesByType("navigation")[0];
    const due = (nav ? nav.loadEventEnd : performance.timing.loadEventEnd - performance.timing.navigationStart) + 1000;
    m.gaps.push([due, Math.round(Math.max(0, performance.now() - due))]);
    if (document.querySelector("main [data-id]")) {
      m.tilesAt = performance.now();
      m.openBound = true;
      requestAnimationFrame(() => setTimeout(() => (m.openAt = performance.now())));
    }
    return await (${drive.toString()})();`;
  const env = { MESA_SHADER_CACHE_DIR: opts["cold-gpu"] ? join(lib.home, "gpu-cache") : cache.dir };
  const w = startWindow(await display(), lib.home, { run: body, runTimeout: 1_200_000, exe, env });
  try {
    const answer = await w.ran;
    if (answer.error) throw new Error(`the window's page failed: ${answer.error}`);
    const result = answer.value;
    result.inFile = checkRatings(lib.file, result.rated);
    return { ...result, mb: Math.round(lib.bytes / 1e5) / 10 };
  } finally {
    await w.close();
    rmSync(lib.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

const COLUMNS = ["open", "first30", "rateSave", "saveTask", "saveMs", "scroll", "tiles"];
console.log(`${cpus().length} cores, load ${loadavg().map((l) => l.toFixed(1)).join(" ")}, ${rounds} round(s), sizes ${sizes.join(", ")}, places ${places.join(", ")}`);
const rows = [];
try {
  for (let r = 0; r < rounds; r++) {
    for (const count of sizes) {
      for (const place of places) {
        for (const { label, exe } of apps) {
          const load = loadavg()[0];
          const got = place === "window" ? await inWindow(exe, count) : await inChromium(exe, count, label);
          delete got.rated;
          got.load = Math.round(load * 10) / 10;
          console.log(`round ${r + 1} ${place} ${label} ${count}: ${JSON.stringify(got)}`);
          rows.push({ key: `${place} ${label} ${count} (${got.mb} MB)`, got });
        }
      }
    }
  }
} finally {
  xvfb?.stop();
  xvfb = null;
}

console.log(`\nms; open marked ≤ when the window's probe started after the grid was up; load is the 1-minute load average at the run's start`);
console.log(["", ...COLUMNS, "in file", "load"].join(" | "));
for (const { key, got } of rows) {
  const cells = COLUMNS.map((c) => (c === "open" && got.openBound ? "≤" : "") + got[c]);
  console.log([key, ...cells, got.inFile, got.load].join(" | "));
}
