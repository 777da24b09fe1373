// What the browser suites share: the Chromium they drive, front-end modules
// bundled for a blank page, and harness pages served by Vite's dev server.
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { build, createServer } from "vite";
import { chromium } from "playwright-core";

const frontend = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const src = join(frontend, "src");

export const CHROMIUM = process.env.QM_CHROMIUM ?? process.env.CHROMIUM ?? "/usr/bin/chromium";

// WebGL2 on the software GPU, and nothing that reaches out to the network.
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--use-angle=swiftshader",
  "--enable-unsafe-swiftshader",
];

/** Why the browser suites cannot run here, or an empty text when they can. */
export const skipReason = existsSync(CHROMIUM) ? "" : `no Chromium at ${CHROMIUM} (set QM_CHROMIUM)`;

/** A module of the front end as an import specifier for a bundle entry. */
export const srcModule = (path) => JSON.stringify(join(src, path));

/**
 * A bundle inlines every file it reaches, and binaries as base64 text. The
 * model runtime reaches two WebAssembly binaries of about 29 MB each (one for
 * its worker threads, one its script finds beside itself), which made a page
 * of some 77 MB that crashed Chromium under load. No bundled page runs the
 * models (the subject suites serve their own), so the runtime is left out:
 * its file addresses are empty, and loading it fails with a clear message.
 */
function modelRuntimeLeftOut() {
  const file = "\0model-runtime-file";
  const runtime = "\0model-runtime";
  return {
    name: "model-runtime-left-out",
    enforce: "pre",
    resolveId: (source) =>
      source === "onnxruntime-web" || source.startsWith("onnxruntime-web/") ? (source.endsWith("?url") ? file : runtime) : null,
    load: (id) =>
      id === file
        ? 'export default "";'
        : id === runtime
          ? 'throw new Error("The model runtime is left out of test bundles; serve the page to run the models.");'
          : null,
  };
}

/**
 * Bundles an entry made of `lines` (import and export statements, with
 * `srcModule` paths) into one script that sets the global `name`.
 */
export async function bundle(lines, { name = "QM" } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "qm-bundle-"));
  const entry = join(dir, "entry.ts");
  writeFileSync(entry, lines.join("\n"));
  try {
    const out = await build({
      configFile: false,
      logLevel: "silent",
      root: dir,
      define: { "process.env.NODE_ENV": JSON.stringify("production") },
      plugins: [modelRuntimeLeftOut()],
      build: { write: false, minify: false, lib: { entry, formats: ["iife"], name, fileName: "qm" } },
    });
    return (Array.isArray(out) ? out[0] : out).output[0].code;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * Headless Chromium with a fresh profile, its first page set to `html` and
 * running `code` (a bundle) when given. `options` go to the browser context.
 */
export async function openPage(code, { html = "<!doctype html><html><body></body></html>", ...options } = {}) {
  const userDir = mkdtempSync(join(tmpdir(), "qm-chromium-"));
  const context = await chromium.launchPersistentContext(userDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    ...options,
  });
  let page;
  try {
    page = context.pages()[0] ?? (await context.newPage());
    page.on("pageerror", (e) => console.error("page error:", e));
    await page.setContent(html);
    if (code) await page.addScriptTag({ content: code });
  } catch (err) {
    // A browser left open here would keep the test process alive for ever.
    await context.close().catch(() => {});
    rmSync(userDir, { recursive: true, force: true });
    throw err;
  }
  return {
    context,
    page,
    async close() {
      await context.close();
      rmSync(userDir, { recursive: true, force: true });
    },
  };
}

/** Vite's dev server on the front end (its own config, `plugins` added) and a Chromium to point at it. */
async function devServer(plugins = []) {
  const server = await createServer({ root: frontend, logLevel: "silent", server: { port: 0, host: "127.0.0.1" }, plugins });
  await server.listen();
  const base = `http://127.0.0.1:${server.httpServer.address().port}`;
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  return {
    base,
    browser,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/** The app's own page without the shell (the browser preview) at `url`, and a Chromium for it. */
export async function servePreview() {
  const { base, browser, close } = await devServer();
  return { url: base + "/", browser, close };
}

/**
 * The browser preview served before a file's tests and closed after them.
 * open(viewport) gives a new page on it with the page's errors collected:
 * {page, errors}; `browser` and `url` are there once the tests run.
 */
export function previewForFile() {
  let served;
  before(async () => {
    served = await servePreview();
  });
  after(async () => {
    await served?.close();
  });
  return {
    get browser() {
      return served.browser;
    },
    get url() {
      return served.url;
    },
    async open(viewport) {
      const page = await served.browser.newPage({ viewport });
      const errors = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      await page.goto(served.url);
      return { page, errors };
    },
  };
}

/**
 * Serves a harness page whose one script is `entry` (a file under e2e/, run
 * through Vite like the app, with any extra Vite `plugins`) and launches
 * Chromium for it. open() gives a new
 * page of the given viewport on the harness, `query` added to its address.
 */
export async function serveHarness(entry, { bodyStyle = "", plugins = [] } = {}) {
  const html =
    `<!doctype html><html><head><meta charset="UTF-8"></head><body${bodyStyle ? ` style="${bodyStyle}"` : ""}>` +
    `<div id="root"></div>\n<script type="module" src="/e2e/${entry}"></script></body></html>`;
  const { base, browser, close } = await devServer([
    {
      name: "harness-page",
      configureServer(s) {
        s.middlewares.use(async (req, res, next) => {
          if (!req.url?.startsWith("/harness.html")) return next();
          res.setHeader("content-type", "text/html");
          res.end(await s.transformIndexHtml(req.url, html));
        });
      },
    },
    ...plugins,
  ]);
  return {
    async open(viewport, query = "") {
      const page = await browser.newPage({ viewport });
      page.on("pageerror", (e) => console.error("page error:", e));
      await page.goto(`${base}/harness.html${query}`);
      return page;
    },
    close,
  };
}

/** serveHarness for the tests of one file: served before them and closed after them, unless Chromium is missing. */
export function harnessForFile(entry, options) {
  let served;
  before(async () => {
    if (skipReason) return;
    served = await serveHarness(entry, options);
  });
  after(async () => {
    await served?.close();
  });
  return { open: (viewport, query) => served.open(viewport, query) };
}
