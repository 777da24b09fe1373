// Helpers for suites that drive the real window under Xvfb: one X server for
// the file, the window started with the page's probe (QM_SHELL_PROBE) and a
// script for its page to run (QM_SHELL_PROBE_RUN), the probe's messages read
// from its output, and real pointer and key input through the X probe.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { EXE, tempDir } from "./app.mjs";

const PROBE = process.env.QM_X11_PROBE ?? join(dirname(EXE), "shell", "qm_x11_probe");

/** Why the window suites cannot run here, or false when they can. */
export const windowSkip = !existsSync(EXE)
  ? `no application at ${EXE}; build it first (or set QM_EXE)`
  : !existsSync("/usr/bin/Xvfb")
    ? "Xvfb is not installed (apt-get install xvfb)"
    : false;

/** Starts an X server of its own; answers {display, home, stop()}, `home` a temporary folder removed by stop(). */
export async function startDisplay() {
  const home = tempDir("qm-window-");
  // Without -noreset the server resets whenever its last client leaves.
  const xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const number = await new Promise((resolve, reject) => {
    createInterface({ input: xvfb.stdout }).once("line", resolve);
    xvfb.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return {
    display: `:${number.trim()}`,
    home,
    stop() {
      xvfb.kill("SIGTERM");
      // The web view's helper processes may still be flushing their caches.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch {}
    },
  };
}

/** Runs the X probe on the display: `x11(display, "list")`, `x11(display, "click-type", title, x, y, letters)`. */
export function x11(display, ...args) {
  return execFileSync(PROBE, args.map(String), { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });
}

/**
 * Starts the window on `display` with its folders under `home` (under
 * "data" + `profile` and "cache" + `profile`, so a run can have a catalog and
 * web view data of its own) and `env` added; `probe` picks the page's probe,
 * `run` is the body of an async function its page runs a second after every
 * load. Answers {app, exited, report, ran, nextRun, message, title(), close()}:
 * `report` resolves with the probe's load report, `ran` with the first run's
 * {value} or {error} within `runTimeout`, `nextRun` with the next one from now
 * on, `message(wanted, what, timeout)` with the first probe message that
 * `wanted` accepts, `title` with the window's title once it is mapped. `exe`
 * names another build to start (benchmarks compare two).
 */
export function startWindow(display, home, { probe = "1", run, env = {}, runTimeout = 600_000, profile = "", exe = EXE } = {}) {
  const app = spawn(exe, ["ignored-file.jpg"], {
    env: {
      ...process.env,
      ...env,
      DISPLAY: display,
      WAYLAND_DISPLAY: "",
      XDG_DATA_HOME: join(home, "data" + profile),
      XDG_CACHE_HOME: join(home, "cache" + profile),
      QM_SHELL_PROBE: probe,
      ...(run ? { QM_SHELL_PROBE_RUN: run } : {}),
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
      app.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`the window ended early with ${code}: ${stderr}`));
      });
    });
  const report = answer("probe", (m) => "origin" in m, "report", 60_000);
  report.catch(() => {});
  const ran = run ? answer("probe-run", () => true, "answer", runTimeout) : null;
  // A test that closes the window before its run answers leaves this promise unanswered on purpose.
  ran?.catch(() => {});
  return {
    app,
    exited,
    report,
    ran,
    nextRun: (what, timeout = runTimeout) => answer("probe-run", () => true, what, timeout),
    message: (wanted, what, timeout = 120_000) => answer("probe", wanted, what, timeout),
    async title() {
      const end = Date.now() + 20_000;
      for (;;) {
        const line = x11(display, "list")
          .split("\n")
          .find((l) => l.includes(" Quillmere"));
        if (line) return line.slice(line.indexOf(" ") + 1);
        if (Date.now() > end) throw new Error("the window never appeared");
        await new Promise((r) => setTimeout(r, 200));
      }
    },
    async close() {
      if (app.exitCode !== null || app.signalCode !== null) return;
      app.kill("SIGTERM");
      await exited;
    },
  };
}
