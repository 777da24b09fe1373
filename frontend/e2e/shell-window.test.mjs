// The real window under Xvfb: its title and size, the page with WebGL2 and a
// command round trip from the qm:// origin, its icon, and status 0 when it is closed.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { existsSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { EXE, tempDir } from "./lib/app.mjs";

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

function startWindow(probe = "1") {
  const app = spawn(EXE, ["ignored-file.jpg"], {
    env: {
      ...process.env,
      DISPLAY: display,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      QM_SHELL_PROBE: probe,
      WAYLAND_DISPLAY: "",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  app.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => app.once("exit", (code, signal) => resolve({ code, signal })));
  const lines = createInterface({ input: app.stdout });
  const message = (wanted, what) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no probe ${what}: ${stderr}`)), 60_000);
      lines.on("line", (line) => {
        if (!line.startsWith("probe ")) return;
        const m = JSON.parse(line.slice(6));
        if (!wanted(m)) return;
        clearTimeout(timer);
        resolve(m);
      });
      app.once("exit", (code) => reject(new Error(`the window ended early with ${code}: ${stderr}`)));
    });
  const report = message((m) => "origin" in m, "report");
  return { app, exited, report, message };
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

test("the window opens with its title and size, runs the page, and ends with 0 when closed", { timeout: 90_000 }, async () => {
  const { exited, report: reported } = startWindow();
  const report = await reported;
  assert.equal(report.origin, "qm://app");
  assert.equal(report.webgl2, true);
  assert.equal(report.version, "0.12.5", report.error);
  assert.ok(report.root > 0, "the page rendered into #root");
  assert.equal(report.stored, null);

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

test("keys typed right after a click go where the click put the focus, even while the page is busy", { timeout: 120_000 }, async () => {
  // The page lays a text field over its top-left corner and keeps itself busy; each round
  // moves the pointer, clicks the field and types one letter at once, as a quick user does.
  const { exited, report, message } = startWindow("keys");
  await report;
  const line = await until(() => windows().split("\n").find((l) => l.includes(" Quillmere")), 20_000, "the window");
  const title = line.slice(line.indexOf(" ") + 1);
  const seen = message((m) => "keys" in m, "keys");
  execFileSync(PROBE, ["click-type", title, "40", "30", "pdgpdgz"], { env: { ...process.env, DISPLAY: display } });
  const { keys } = await seen;
  assert.deepEqual(keys, [..."pdgpdgz"].map((k) => [k, true]));
  assert.deepEqual(await closeWindow(exited), { code: 0, signal: null });
});
