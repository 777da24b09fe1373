// The real window under Xvfb: its title and size, the page with WebGL2 and a
// command round trip from the qm:// origin, its icon, status 0 when it is closed,
// an edit made just before closing kept, the page brought back when its process
// dies, and what only the window's own web view can show (its WebP exports, its
// subject models).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { EXE } from "./lib/app.mjs";
import { startDisplay, startWindow as windowOn, x11 } from "./lib/window.mjs";

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), "fixtures", "subject");
const MODELS = join(dirname(EXE), "models");
const TITLE = "Quillmere · Corvandelith Technologies Inc.";

let x;
let display;
let home;

function windows() {
  try {
    return x11(display, "list");
  } catch {
    return "";
  }
}

async function until(check, timeout, what) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

before(async () => {
  if (!existsSync("/usr/bin/Xvfb")) throw new Error("Xvfb is not installed (apt-get install xvfb)");
  x = await startDisplay();
  ({ display, home } = x);
});

after(() => x?.stop());

/**
 * Starts the window with `env` added; `probe` picks the page's probe, `run` is script the page runs once
 * loaded, whose answer `ran` resolves to within `runTimeout`. A `profile` gives the run a catalog and
 * web view data of its own.
 */
function startWindow({ probe = "1", run, env = {}, runTimeout = 180_000, profile = "" } = {}) {
  const w = windowOn(display, home, { probe, run, env, runTimeout, profile });
  return { ...w, message: (wanted, what, timeout = 60_000) => w.message(wanted, what, timeout) };
}

/** Writes the catalog file of the run with the given `profile`. */
function seedCatalog(profile, photos) {
  const dir = join(home, "data" + profile, "com.corvandelith.quillmere");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "catalog.json"), JSON.stringify({ version: 1, photos, presets: [] }));
  return join(dir, "catalog.json");
}

/** Photo records of files that need not exist: rating and the catalog's life need no picture. */
function paperPhotos(n) {
  return Array.from({ length: n }, (_, i) => ({
    path: `/nowhere/p${i}.jpg`, name: `p${i}.jpg`, folder: "/nowhere", id: `id-${i}`,
    rating: 0, flag: 0, label: "", keywords: [], snapshots: [],
  }));
}

/** The ids of the web view's page processes among the children of `pid`. */
function webProcesses(pid) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid && readFileSync(`/proc/${entry}/cmdline`, "utf8").includes("WebKitWebProcess")) found.push(Number(entry));
    } catch {
      // Gone while it was read.
    }
  }
  return found;
}

async function windowTitle() {
  const line = await until(() => windows().split("\n").find((l) => l.includes(" Quillmere")), 20_000, "the window");
  return line.slice(line.indexOf(" ") + 1);
}

/** Closes the window the way a window manager's close button does; `title` when it is known already. */
async function closeWindow(exited, title) {
  x11(display, "close", title ?? (await windowTitle()));
  return Promise.race([
    exited,
    new Promise((_, reject) => setTimeout(() => reject(new Error("the window did not close")), 20_000)),
  ]);
}

test("the window opens with its title and size, runs the page, and ends with 0 when closed", { timeout: 90_000 }, async (t) => {
  const { exited, report: reported } = startWindow();
  const report = await reported;
  assert.equal(report.origin, "qm://app");
  assert.equal(report.webgl2, true);
  assert.equal(report.version, "0.12.5", report.error);
  assert.ok(report.root > 0, "the page rendered into #root");
  assert.equal(report.stored, null);
  // What the web view offers the model runtime's WebAssembly threads.
  t.diagnostic(`window page: crossOriginIsolated ${report.isolated}, SharedArrayBuffer ${report.sharedMemory}`);

  const line = await until(() => windows().split("\n").find((l) => l.includes(" Quillmere")), 20_000, "the window");
  assert.match(line, /^1480x920 Quillmere/);
  // The window wears the product icon the page ships.
  const icon = x11(display, "icon", line.slice(line.indexOf(" ") + 1));
  assert.match(icon.trim(), /^\d+x\d+$/, "the window has an icon");
  assert.deepEqual(await closeWindow(exited), { code: 0, signal: null });
});

// The page rates a photo and says so; the window is closed at once, well inside the page's save
// delay. A page that never answers (stuck in a loop) must not hold the window open.
// The session ending (SIGTERM) asks the same of the window as its close button.
for (const [name, hang, signal] of [
  ["an edit made just before the window closes is saved before it closes", false, null],
  ["a page that never answers does not hold the window open when it is closed", true, null],
  ["an edit made just before the application is ended by SIGTERM is saved before it ends", false, "SIGTERM"],
  ["a page that never answers does not hold the application up when it is ended by SIGTERM", true, "SIGTERM"],
]) {
  test(name, { timeout: 90_000 }, async (t) => {
    const profile = (hang ? "-close-hang" : "-close") + (signal ? "-signal" : "");
    const file = seedCatalog(profile, paperPhotos(2));
    const run = `
      const q = window.__quillmere;
      while (!q.store.getState().loaded) await new Promise((r) => setTimeout(r, 50));
      q.store.setRating(["id-1"], 4);
      window.webkit.messageHandlers.qmProbe.postMessage(JSON.stringify({ rated: true }));
      ${hang ? "for (;;) {}" : ""}
      return true;
    `;
    const { app, exited, report, message } = startWindow({ run, profile });
    t.after(() => {
      if (app.exitCode === null && app.signalCode === null) app.kill();
    });
    const rated = message((m) => m.rated, "rating");
    // A page that hangs right after rating may never send its report, which waits half a second past its load.
    if (!hang) await report;
    const title = await windowTitle();
    await rated;
    const asked = Date.now();
    if (signal) app.kill(signal);
    assert.deepEqual(signal ? await exited : await closeWindow(exited, title), { code: 0, signal: null });
    t.diagnostic(`closed ${Date.now() - asked} ms after it was asked to`);
    const saved = JSON.parse(readFileSync(file, "utf8"));
    assert.equal(saved.photos.length, 2);
    if (!hang) assert.deepEqual(saved.photos.map((p) => p.rating), [0, 4]);
  });
}

const FAULT_NOTICE = "The window had to reload after a fault; nothing was lost.";

// After every load of the page: how many photos it holds once its catalog is in, and the status line
// it shows a moment later.
const AFTER_LOAD_RUN = `
  const q = window.__quillmere;
  while (!q.store.getState().loaded) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 300));
  return { photos: q.store.getState().photos.length, status: document.querySelector('[role="status"]')?.textContent ?? null };
`;

test("the page comes back with its catalog and a notice when its process dies, and stays down after a second death within 10 s", { timeout: 180_000 }, async (t) => {
  const profile = "-fault";
  seedCatalog(profile, paperPhotos(3));
  const { app, exited, ran, message, nextRun } = startWindow({ run: AFTER_LOAD_RUN, profile, runTimeout: 60_000 });
  t.after(() => {
    if (app.exitCode === null && app.signalCode === null) app.kill();
  });
  assert.deepEqual((await ran).value, { photos: 3, status: null });
  const title = await windowTitle();
  const kill = async () => {
    const [pid, ...more] = await until(() => webProcesses(app.pid).length > 0 && webProcesses(app.pid), 10_000, "the page's process");
    assert.deepEqual(more, [], "one page process");
    process.kill(pid, "SIGKILL");
    return Date.now();
  };

  // A death reloads the page, which says why; so does one more than 10 s after that reload.
  let reloaded = nextRun("page after the first death");
  let died = await kill();
  assert.deepEqual((await reloaded).value, { photos: 3, status: FAULT_NOTICE });
  await new Promise((r) => setTimeout(r, Math.max(0, died + 11_000 - Date.now())));
  reloaded = nextRun("page after a death 11 s later");
  died = await kill();
  assert.deepEqual((await reloaded).value, { photos: 3, status: FAULT_NOTICE });

  // A second death within 10 s of a reload: the window says so itself and reloads no more.
  const notice = message((m) => "shellNotice" in m, "window's own notice", 20_000);
  await kill();
  const shown = await notice;
  assert.equal(shown.shellNotice, FAULT_NOTICE);
  await new Promise((r) => setTimeout(r, 3000));
  assert.deepEqual(webProcesses(app.pid), [], "no page process is started again");

  // Its Reload button brings the page back, again with the notice.
  reloaded = nextRun("page after Reload");
  const [x, y, w, h] = shown.reload;
  x11(display, "click", title, Math.round(x + w / 2), Math.round(y + h / 2));
  assert.deepEqual((await reloaded).value, { photos: 3, status: FAULT_NOTICE });

  // A death right after that reload leaves the page down again, and a window with no page closes when asked.
  const again = message((m) => "shellNotice" in m, "window's own notice after Reload", 20_000);
  await kill();
  await again;
  const asked = Date.now();
  assert.deepEqual(await closeWindow(exited, title), { code: 0, signal: null });
  t.diagnostic(`the window without a page closed ${Date.now() - asked} ms after it was asked to`);
});

/** Means of premultiplied red, green, blue and alpha over an 8 x 8 grid of blocks of a square RGBA image. */
function blockMeans(rgba, side) {
  const size = side / 8;
  const out = new Array(8 * 8 * 4).fill(0);
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const i = 4 * (y * side + x);
      const a = rgba[i + 3] / 255;
      const o = 4 * (Math.floor(y / size) * 8 + Math.floor(x / size));
      out[o] += rgba[i] * a;
      out[o + 1] += rgba[i + 1] * a;
      out[o + 2] += rgba[i + 2] * a;
      out[o + 3] += rgba[i + 3];
    }
  }
  return out.map((v) => v / (size * size));
}

// In the window's web view: the product icon as the page serves it, drawn at 128 px; then Develop
// with the whole sample shoot selected (the longest labels, "Sync 12" and "Export 12") and the
// header's controls measured at the window's width, and again once the window is 768 px wide.
const HEADER_RUN = `
  ${blockMeans.toString()}
  const q = window.__quillmere;
  const until = async (check, what) => {
    const end = performance.now() + 150000;
    for (;;) {
      const v = check();
      if (v) return v;
      if (performance.now() > end) throw new Error("timed out waiting for " + what);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const named = (name) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === name);
  const measure = () => {
    const items = [...document.querySelector("header").querySelectorAll("button, img, .cv-appname")].map((el) => {
      const r = el.getBoundingClientRect();
      return { name: el.getAttribute("aria-label") ?? el.getAttribute("alt") ?? el.textContent.trim(), top: r.top, bottom: r.bottom, left: r.left, right: r.right };
    });
    return { width: window.innerWidth, items };
  };

  // The web view only draws an SVG picture when it came as image/svg+xml.
  const answer = await fetch("/favicon.svg");
  const served = await answer.text();
  const img = new Image();
  img.src = "/favicon.svg";
  await img.decode();
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 128;
  const ctx = canvas.getContext("2d");
  ctx.drawImage(img, 0, 0, 128, 128);
  const icon = { head: served.slice(0, 5), type: answer.headers.get("content-type"), blocks: blockMeans(ctx.getImageData(0, 0, 128, 128).data, 128) };

  (await until(() => named("Try sample photos"), "the empty catalog")).click();
  const count = await until(() => q.store.getState().photos.length, "the sample photos");
  q.store.selectAll();
  (await until(() => { const b = named("Develop"); return b && !b.disabled && b; }, "Develop to be enabled")).click();
  await until(() => document.querySelector('[data-testid="develop-view"]') && named("Export " + count) && named("Import files"), "the develop header");
  await document.fonts.ready;
  const wide = measure();
  window.webkit.messageHandlers.qmProbe.postMessage(JSON.stringify({ header: wide.width }));
  await until(() => window.innerWidth === 768, "the window at 768 px");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return { icon, count, wide, narrow: measure() };
`;

test("in the window the header is one row in Develop at 1480 and 768 px, and the window wears the page's icon", { timeout: 300_000 }, async (t) => {
  const { app, exited, report, ran, message } = startWindow({ run: HEADER_RUN, profile: "-header" });
  // A failed check leaves no window behind for the next test to find.
  t.after(() => {
    if (app.exitCode === null && app.signalCode === null) app.kill();
  });
  const wideMeasured = message((m) => "header" in m, "header", 240_000);
  await report;
  await Promise.race([wideMeasured, ran.then((a) => Promise.reject(new Error(`the page stopped: ${a.error}`)))]);
  const line = await until(() => windows().split("\n").find((l) => l.includes(" Quillmere")), 20_000, "the window");
  const title = line.slice(line.indexOf(" ") + 1);
  x11(display, "resize", title, 768, 920);
  const answer = await ran;
  assert.equal(answer.error, undefined, answer.error);
  const { icon, count, wide, narrow } = answer.value;
  assert.ok(count >= 2, `${count} sample photos`);

  for (const [width, { width: seen, items }] of [
    [1480, wide],
    [768, narrow],
  ]) {
    assert.equal(seen, width, "the page's width");
    const names = items.map((i) => i.name);
    for (const name of ["Quillmere", "Develop", "↶ Undo", "Sync " + count, "Import files", "Export " + count, "Keyboard shortcuts"]) {
      assert.ok(names.includes(name), `${name} in the header at ${width} px: ${names}`);
    }
    // One row: every control is centred on one line across the header.
    const mids = items.map((i) => (i.top + i.bottom) / 2);
    assert.ok(Math.max(...mids) - Math.min(...mids) < 2, `one row at ${width} px: ${JSON.stringify(items.map((i) => [i.name, i.top, i.bottom]))}`);
    // At the window's own width every action is in view; narrower, "?" and the maker's mark still are.
    const always = ["Keyboard shortcuts", "About Quillmere, Corvandelith Technologies Inc."];
    for (const item of items.filter((i) => width >= 1480 || always.includes(i.name))) {
      assert.ok(item.left >= 0 && item.right <= width, `${item.name} in view at ${width} px: ${item.left}..${item.right}`);
    }
  }

  // The page serves its icon, and the window's icon is that picture.
  assert.equal(icon.head, "<svg ");
  assert.equal(icon.type, "image/svg+xml", "scripts see the type the icon was served with");
  const [size, hex = ""] = x11(display, "icon-pixels", title).trim().split("\n");
  const [w, h] = size.split("x").map(Number);
  assert.ok(w === h && w % 8 === 0 && hex.length === 8 * w * h, `the window's icon is ${size}`);
  const argb = Buffer.from(hex, "hex");
  const rgba = new Uint8Array(4 * w * h);
  for (let i = 0; i < w * h; i++) rgba.set([argb[4 * i + 1], argb[4 * i + 2], argb[4 * i + 3], argb[4 * i]], 4 * i);
  const worn = blockMeans(rgba, w);
  const worst = Math.max(...worn.map((v, i) => Math.abs(v - icon.blocks[i])));
  t.diagnostic(`the window's icon against the page's: ${worst.toFixed(1)} at worst in a block`);
  assert.ok(worst < 12, `the window's icon differs from the page's by up to ${worst.toFixed(1)} in a block`);
  assert.deepEqual(await closeWindow(exited), { code: 0, signal: null });
});

test("the page's local storage survives a restart", { timeout: 90_000 }, async () => {
  const { exited, report } = startWindow();
  assert.equal((await report).stored, "kept");
  assert.deepEqual(await closeWindow(exited), { code: 0, signal: null });
});

test("WebP exports from the window are WebP, and their quality sets their size", { timeout: 240_000 }, async () => {
  const out = join(home, "webp-exports");
  mkdirSync(out, { recursive: true });
  // The window's web view answers a WebP canvas encode with a PNG; the export must not.
  const run = `
    const q = window.__quillmere;
    const [photo] = await q.backend.samplePhotos();
    const paths = [];
    for (const quality of [30, 95]) {
      const settings = { format: "webp", quality, longEdge: 640, template: "q" + quality, dir: ${JSON.stringify(out)}, depth: 8, meta: "all" };
      paths.push(await q.render.exportPhoto(photo, 1, settings));
    }
    return { paths };
  `;
  const { exited, report, ran } = startWindow({ run });
  await report;
  const answer = await ran;
  assert.equal(answer.error, undefined, answer.error);
  const [low, high] = answer.value.paths.map((p) => readFileSync(p));
  for (const file of [low, high]) {
    assert.equal(file.subarray(0, 4).toString("latin1"), "RIFF");
    assert.equal(file.subarray(8, 12).toString("latin1"), "WEBP");
    assert.equal(file.readUInt32LE(4) + 8, file.length);
  }
  assert.ok(low.length < high.length, `quality 30 gives ${low.length} bytes, 95 gives ${high.length}`);
  assert.deepEqual(await closeWindow(exited), { code: 0, signal: null });
});

test(
  "Remove background works in the window's web view with the built models",
  {
    timeout: 400_000,
    skip: existsSync(join(MODELS, "subject_encoder.onnx")) ? false : `no subject models in ${MODELS}; scripts/setup builds them`,
  },
  async (t) => {
    const photo = join(home, "butterfly.jpg");
    copyFileSync(join(FIXTURES, "butterfly.jpg"), photo);
    const { core } = JSON.parse(readFileSync(join(FIXTURES, "subjects.json"), "utf8"))["butterfly.jpg"];
    // The background cut-out of that photo, made by the subject models in the web view,
    // answered as a 64 x 64 grid of block means.
    const run = `
      const path = ${JSON.stringify(photo)};
      const q = window.__quillmere;
      const prompts = { auto: true, points: [] };
      const t = performance.now();
      await q.subject.ensureOne(path, prompts);
      const m = q.masks.peekMatte(q.masks.matteKey(path, prompts));
      const grid = new Array(4096).fill(0);
      for (let i = 0; i < m.data.length; i++) grid[((i >> 14) << 6) + ((i & 1023) >> 4)] += m.data[i] / 256 / 255;
      return { ms: Math.round(performance.now() - t), grid, backend: q.subject.subjectBackend };
    `;
    const { exited, report, ran } = startWindow({ run, runTimeout: 360_000 });
    await report;
    const answer = await ran;
    assert.ok(answer.value && !answer.error, `the subject could not be found: ${answer.error}`);
    const subject = answer.value;
    t.diagnostic(`window: background cut-out in ${subject.ms} ms on ${subject.backend}`);
    // Means of the 64 x 64 grid over the subject's inner box and over the outermost ring of blocks.
    let kept = 0;
    let inside = 0;
    let ring = 0;
    let edge = 0;
    for (let r = 0; r < 64; r++) {
      for (let c = 0; c < 64; c++) {
        const v = subject.grid[r * 64 + c];
        const x = (c + 0.5) / 64;
        const y = (r + 0.5) / 64;
        if (x >= core[0] && x < core[2] && y >= core[1] && y < core[3]) (kept += v), inside++;
        if (Math.min(r, c, 63 - r, 63 - c) < 4) (ring += v), edge++;
      }
    }
    t.diagnostic(`window: core ${(kept / inside).toFixed(3)} band ${(ring / edge).toFixed(3)}`);
    assert.ok(kept / inside >= 0.75, `the subject's inner box keeps ${kept / inside}`);
    assert.ok(ring / edge <= 0.2, `the edge band keeps ${ring / edge}`);
    assert.deepEqual(await closeWindow(exited), { code: 0, signal: null });
  },
);

test("keys typed right after a click go where the click put the focus, even while the page is busy", { timeout: 120_000 }, async () => {
  // The page lays a text field over its top-left corner and keeps itself busy; each round
  // moves the pointer, clicks the field and types one letter at once, as a quick user does.
  const { exited, report, message } = startWindow({ probe: "keys" });
  await report;
  const line = await until(() => windows().split("\n").find((l) => l.includes(" Quillmere")), 20_000, "the window");
  const title = line.slice(line.indexOf(" ") + 1);
  const seen = message((m) => "keys" in m, "keys");
  x11(display, "click-type", title, 40, 30, "pdgpdgz");
  const { keys } = await seen;
  assert.deepEqual(keys, [..."pdgpdgz"].map((k) => [k, true]));
  assert.deepEqual(await closeWindow(exited), { code: 0, signal: null });
});
