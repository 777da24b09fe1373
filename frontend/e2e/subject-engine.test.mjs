// The subject engine in a real page: the model runtime loaded from the built
// assets, two small generated models served where the browser preview looks
// for them, and a matte found for a picture with a bright square in the middle.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_ARGS, skipReason } from "./render-harness.mjs";
import { decoderModel, encoderModel } from "./subject-onnx.mjs";

const src = join(dirname(fileURLToPath(import.meta.url)), "..", "src");
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm", ".onnx": "application/octet-stream" };

let dir;
let server;
let origin;
let context;
let page;
let userDir;
const models = new Map();

async function buildPage() {
  dir = mkdtempSync(join(tmpdir(), "qm-subject-"));
  writeFileSync(
    join(dir, "entry.ts"),
    [
      `import * as subject from ${JSON.stringify(join(src, "subject/index.ts"))};`,
      `import { matteKey, peekMatte } from ${JSON.stringify(join(src, "masks/rasters.ts"))};`,
      `import { loadSource, previewFiles } from ${JSON.stringify(join(src, "backend/source.ts"))};`,
      `import { Renderer, defaultSettings } from ${JSON.stringify(join(src, "develop/index.ts"))};`,
      `import { planarInput } from ${JSON.stringify(join(src, "subject/engine.ts"))};`,
      `(globalThis as any).QM = { subject, matteKey, peekMatte, previewFiles, loadSource, Renderer, defaultSettings, planarInput };`,
    ].join("\n"),
  );
  writeFileSync(join(dir, "index.html"), `<!doctype html><html><body><script type="module" src="./entry.ts"></script></body></html>`);
  await build({
    configFile: false,
    logLevel: "silent",
    root: dir,
    base: "./",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: { outDir: join(dir, "dist"), minify: false, assetsInlineLimit: 0 },
  });
}

function serve() {
  const root = join(dir, "dist");
  server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (path.startsWith("/models/")) {
      const bytes = models.get(path.slice(8));
      if (!bytes) {
        res.writeHead(404, { "content-type": "text/html" }).end("<p>missing</p>");
        return;
      }
      res.writeHead(200, { "content-type": TYPES[".onnx"] }).end(bytes);
      return;
    }
    const file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(root) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(`http://127.0.0.1:${server.address().port}`)));
}

before(async () => {
  if (skipReason) return;
  await buildPage();
  origin = await serve();
  userDir = mkdtempSync(join(tmpdir(), "qm-chromium-"));
  context = await chromium.launchPersistentContext(userDir, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  page = context.pages()[0] ?? (await context.newPage());
  page.on("pageerror", (e) => console.error("page error:", e));
  await page.goto(origin + "/");
  await page.waitForFunction(() => globalThis.QM !== undefined);
});

after(async () => {
  await context?.close();
  server?.close();
  if (userDir) rmSync(userDir, { recursive: true, force: true });
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe("subject engine in the page", { skip: skipReason || false, timeout: 300_000 }, () => {
  it("fails with the preview's message while the models are missing, and starts once they are there", async () => {
    const first = await page.evaluate(async () => {
      const { subject } = globalThis.QM;
      const c = new OffscreenCanvas(300, 200);
      const g = c.getContext("2d");
      g.fillStyle = "black";
      g.fillRect(0, 0, 300, 200);
      g.fillStyle = "white";
      g.fillRect(90, 60, 120, 80);
      globalThis.QM.previewFiles.set("demo:square", await c.convertToBlob({ type: "image/png" }));
      return subject.ensureOne("demo:square", { auto: true, points: [] }).then(
        () => "made",
        (e) => e.message,
      );
    });
    assert.equal(first, "The subject model is not available in this preview.");

    models.set("subject_encoder.onnx", encoderModel());
    models.set("subject_decoder.onnx", decoderModel());
    const got = await page.evaluate(async () => {
      const { subject, matteKey, peekMatte } = globalThis.QM;
      const q = { auto: true, points: [] };
      await subject.ensureOne("demo:square", q);
      const m = peekMatte(matteKey("demo:square", q));
      const at = (x, y) => m.data[Math.floor(y * 1024) * 1024 + Math.floor(x * 1024)];
      const prompts = await subject.promptsFor("demo:square", q);
      return {
        size: [m.w, m.h],
        inside: at(0.5, 0.5),
        corners: [at(0.05, 0.05), at(0.95, 0.95)],
        edges: [at(0.29, 0.5), at(0.31, 0.5), at(0.69, 0.5), at(0.71, 0.5)],
        backend: subject.subjectBackend,
        prompts,
        crossOriginIsolated: globalThis.crossOriginIsolated,
      };
    });
    assert.deepEqual(got.size, [1024, 1024]);
    assert.equal(got.inside, 255);
    assert.deepEqual(got.corners, [0, 0]);
    // The square spans x 0.3..0.7 of the picture.
    assert.ok(got.edges[0] < 20 && got.edges[1] > 235 && got.edges[2] > 235 && got.edges[3] < 20, `edges ${got.edges}`);
    assert.ok(["wasm", "webgpu"].includes(got.backend), got.backend);
    // A box around the square and a keep point on it.
    assert.equal(got.prompts.length, 9);
    assert.deepEqual([got.prompts[2], got.prompts[5], got.prompts[8]], [2, 3, 1]);
    assert.ok(got.prompts[0] < 0.3 && got.prompts[3] > 0.7, `box ${got.prompts}`);
    assert.ok(got.prompts[6] > 0.3 && got.prompts[6] < 0.7 && got.prompts[7] > 0.3 && got.prompts[7] < 0.7);
  });

  it("the model input, drawn a band of rows at a time, is the picture drawn whole", async () => {
    const worst = await page.evaluate(async () => {
      const { subject, previewFiles, loadSource, Renderer, defaultSettings, planarInput } = globalThis.QM;
      // Every row and column of a 3:2 picture differs from its neighbours.
      const c = new OffscreenCanvas(600, 400);
      const g = c.getContext("2d");
      for (let y = 0; y < 400; y++) {
        for (let x = 0; x < 600; x += 3) {
          g.fillStyle = `rgb(${(x * 7 + y) % 256}, ${(y * 5) % 256}, ${(x + 3 * y) % 256})`;
          g.fillRect(x, y, 3, 1);
        }
      }
      previewFiles.set("demo:stripes", await c.convertToBlob({ type: "image/png" }));
      const banded = await subject.runQueued(() => subject.modelInput("demo:stripes"));
      const r = new Renderer();
      r.setFrom(await loadSource("demo:stripes", 1024));
      const whole = planarInput(r.renderPixels(defaultSettings(), 1024, 1024), 1024 * 1024);
      let worst = 0;
      for (let i = 0; i < whole.length; i++) worst = Math.max(worst, Math.abs(whole[i] - banded[i]));
      return worst * 255;
    });
    assert.ok(worst <= 1, `the banded model input differs from the whole drawing by up to ${worst} levels`);
  });

  it("a tap adds a point to the automatic prompts, rounded, and a picture of the model input can be had", async () => {
    const got = await page.evaluate(async () => {
      const { subject } = globalThis.QM;
      const q = await subject.applyTap("demo:square", { auto: true, points: [] }, 0.123456789, 0.5, false);
      const png = await subject.inputPicture("demo:square");
      const bitmap = await createImageBitmap(new Blob([png], { type: "image/png" }));
      return { q, png: [png[1], png[2], png[3]], size: [bitmap.width, bitmap.height] };
    });
    assert.equal(got.q.auto, false);
    assert.equal(got.q.points.length, 12);
    assert.deepEqual(got.q.points.slice(9), [0.12346, 0.5, 0]);
    assert.deepEqual(got.png, [0x50, 0x4e, 0x47]);
    assert.deepEqual(got.size, [1024, 1024]);
  });
});
