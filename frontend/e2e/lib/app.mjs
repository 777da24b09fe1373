// Helpers for end-to-end suites that drive the real executable: start
// `quillmere --serve` with temporary folders, open its page in headless
// Chromium, and call commands the way the page does.
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_ARGS } from "./browser.mjs";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");

export const EXE = process.env.QM_EXE ?? join(repo, "build", "src", "quillmere");
export { CHROMIUM, CHROMIUM_ARGS } from "./browser.mjs";

/** Why the suites that drive the built executable cannot run here, or false when they can. */
export const appSkip = existsSync(EXE) ? false : `no application at ${EXE}; build it first (or set QM_EXE)`;

/** A fresh temporary folder; removed by the returned app's close(). */
export function tempDir(prefix = "qm-e2e-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

/**
 * A copy of the application in `folder` (the executable and the shell module
 * it loads from beside itself), for a run that must not see what lies beside
 * the built one, such as its models folder. Returns the executable's path.
 */
export function copyApp(folder) {
  mkdirSync(folder, { recursive: true });
  const exe = join(folder, "quillmere");
  copyFileSync(EXE, exe);
  chmodSync(exe, 0o755);
  copyFileSync(join(dirname(EXE), "quillmere-shell.so"), join(folder, "quillmere-shell.so"));
  return exe;
}

/**
 * Starts `quillmere --serve` with XDG folders inside `home` (a new temporary
 * folder unless given), from `exe` when another copy of the executable is
 * wanted. Resolves once it has printed its address.
 */
export async function startServe({ home = tempDir(), env = {}, exe = EXE } = {}) {
  const dataHome = join(home, "data");
  const cacheHome = join(home, "cache");
  const child = spawn(exe, ["--serve"], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: cacheHome, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const line = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`quillmere --serve printed nothing: ${stderr}`)), 20_000);
    lines.once("line", (l) => {
      clearTimeout(timer);
      resolve(l);
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`quillmere --serve ended with ${code}: ${stderr}`));
    });
  });
  const url = new URL(line);
  const token = url.hash.replace(/^#qmt=/, "");
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  return {
    url: line,
    origin: url.origin,
    token,
    home,
    dataDir: join(dataHome, "com.corvandelith.quillmere"),
    cacheDir: join(cacheHome, "com.corvandelith.quillmere"),
    process: child,
    exited,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      return exited;
    },
  };
}

/** Headless Chromium with a fresh profile folder. */
export async function launchBrowser({ profile = tempDir("qm-chromium-"), viewport = { width: 1480, height: 920 } } = {}) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport,
  });
  return { context, profile };
}

/**
 * The whole installed application in a browser: the served executable and a
 * page opened on it. `beforeLoad(page)` can install routes (for example to
 * answer native dialogs) before the page loads. close() stops everything and
 * removes the temporary folders unless `keep` is set.
 */
export async function openApp({ home, env, exe, beforeLoad, viewport, keep = false } = {}) {
  const app = await startServe({ home, env, exe });
  const { context, profile } = await launchBrowser({ viewport });
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  if (beforeLoad) await beforeLoad(page);
  await page.goto(app.url);
  return {
    app,
    context,
    page,
    profile,
    errors,
    async close() {
      await context.close().catch(() => {});
      await app.stop();
      if (!keep) {
        rmSync(profile, { recursive: true, force: true });
        rmSync(app.home, { recursive: true, force: true });
      }
    },
  };
}

/**
 * The app opened before a file's tests and closed after them: `options` are
 * openApp's, or a function that makes them once the tests start. Answers a
 * holder whose `run` is the open app; a test may close it and put another in
 * its place, and that one is closed after the tests. `ready(run)` runs once
 * it is open (an import the tests start from). Nothing opens when `skip` is set.
 */
export function appForFile(options = {}, { skip = appSkip, ready } = {}) {
  const held = { run: undefined };
  before(async () => {
    if (skip) return;
    held.run = await openApp(typeof options === "function" ? await options() : options);
    if (ready) await ready(held.run);
  });
  after(async () => {
    await held.run?.close();
  });
  return held;
}

/** Answers every request of one command (e.g. "plugin:dialog|open") with a JSON value, as the native side would. */
export async function answerCommand(page, command, value) {
  await page.route(`**/ipc/${encodeURIComponent(command)}`, (route) =>
    route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(value) }),
  );
}

/**
 * Calls a command from inside the page over the page's own IPC entry point.
 * `body` is an object of named arguments or an array of byte values (sent as
 * a raw body). Resolves to {ok, status, type, json?, bytes?, text?}.
 */
export async function callInPage(page, command, body = {}, headers = {}) {
  return page.evaluate(
    async ({ command, body, headers }) => {
      const ipc = window.__QM_IPC__;
      const raw = Array.isArray(body);
      const response = await fetch(`${ipc.base}/ipc/${encodeURIComponent(command)}`, {
        method: "POST",
        headers: {
          ...headers,
          "qm-token": ipc.token,
          "content-type": raw ? "application/octet-stream" : "application/json",
        },
        body: raw ? new Uint8Array(body) : JSON.stringify(body),
      });
      const type = response.headers.get("content-type") ?? "";
      const out = { ok: response.ok, status: response.status, type, cache: response.headers.get("cache-control") };
      if (!response.ok) out.text = await response.text();
      else if (type.startsWith("application/json")) out.json = await response.json();
      else out.bytes = Array.from(new Uint8Array(await response.arrayBuffer()));
      return out;
    },
    { command, body, headers },
  );
}
