// The real window under Xvfb: its title and size, the page with WebGL2 and a
// command round trip from the qm:// origin, its icon, status 0 when it is closed,
// and what only the window's own web view can show (its WebP exports, its subject models).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { EXE, tempDir } from "./lib/app.mjs";

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), "fixtures", "subject");
const MODELS = join(dirname(EXE), "models");
const PROBE = process.env.QM_X11_PROBE ?? join(dirname(EXE), "shell", "qm_x11_probe");
const TITLE = "Quillmere · Corvandelith Technologies Inc.";

let xvfb;
let display;
let home;

function windows() {
  try {
    return execFileSync(PROBE, ["list"], { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });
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
  home = tempDir("qm-window-");
  xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const number = await new Promise((resolve, reject) => {
    createInterface({ input: xvfb.stdout }).once("line", resolve);
    xvfb.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  display = `:${number.trim()}`;
});

after(() => {
  xvfb?.kill("SIGTERM");
  // The web view's helper processes may still be flushing their caches.
  try {
    if (home) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {}
});

/**
 * Starts the window with `env` added; `probe` picks the page's probe, `run` is script the page runs once
 * loaded, whose answer `ran` resolves to within `runTimeout`.
 */
function startWindow({ probe = "1", run, env = {}, runTimeout = 180_000 } = {}) {
  const app = spawn(EXE, ["ignored-file.jpg"], {
    env: {
      ...process.env,
      ...env,
      DISPLAY: display,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      QM_SHELL_PROBE: probe,
      ...(run ? { QM_SHELL_PROBE_RUN: run } : {}),
      WAYLAND_DISPLAY: "",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  app.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => app.once("exit", (code, signal) => resolve({ code, signal })));
  const lines = createInterface({ input: app.stdout });
  const answer = (prefix, wanted, what, timeout) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${prefix} ${what}: ${stderr}`)), timeout);
      lines.on("line", (line) => {
        if (!line.startsWith(prefix + " ")) return;
        const m = JSON.parse(line.slice(prefix.length + 1));
        if (!wanted(m)) return;
        clearTimeout(timer);
        resolve(m);
      });
      app.once("exit", (code) => reject(new Error(`the window ended early with ${code}: ${stderr}`)));
    });
  const message = (wanted, what) => answer("probe", wanted, what, 60_000);
  const report = answer("probe", (m) => "origin" in m, "report", 60_000);
  const ran = run ? answer("probe-run", () => true, "answer", runTimeout) : null;
  return { app, exited, report, ran, message };
}

async function closeWindow(exited) {
  const line = await until(() => windows().split("\n").find((l) => l.includes(" Quillmere")), 20_000, "the window");
  const title = line.slice(line.indexOf(" ") + 1);
  execFileSync(PROBE, ["close", title], { env: { ...process.env, DISPLAY: display } });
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
  const icon = execFileSync(PROBE, ["icon", line.slice(line.indexOf(" ") + 1)], { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });
  assert.match(icon.trim(), /^\d+x\d+$/, "the window has an icon");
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
  execFileSync(PROBE, ["click-type", title, "40", "30", "pdgpdgz"], { env: { ...process.env, DISPLAY: display } });
  const { keys } = await seen;
  assert.deepEqual(keys, [..."pdgpdgz"].map((k) => [k, true]));
  assert.deepEqual(await closeWindow(exited), { code: 0, signal: null });
});
