// Shared by the render suites: bundles the develop engine for a blank page and
// opens it in headless Chromium on the software GPU.
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const src = join(here, "..", "src");

export async function bundleEngine() {
  const dir = mkdtempSync(join(tmpdir(), "qm-render-"));
  const entry = join(dir, "entry.ts");
  writeFileSync(
    entry,
    [
      `export * from ${JSON.stringify(join(src, "develop/renderer.ts"))};`,
      `export * from ${JSON.stringify(join(src, "develop/settings.ts"))};`,
      `export * from ${JSON.stringify(join(src, "develop/twin.ts"))};`,
      `export * from ${JSON.stringify(join(src, "develop/half.ts"))};`,
      `export * from ${JSON.stringify(join(src, "develop/geometry.ts"))};`,
      `export * from ${JSON.stringify(join(src, "masks/geometry.ts"))};`,
      `export * from ${JSON.stringify(join(src, "masks/rasters.ts"))};`,
      `export * from ${JSON.stringify(join(src, "objects/cache.ts"))};`,
    ].join("\n"),
  );
  try {
    const out = await build({
      configFile: false,
      logLevel: "silent",
      root: dir,
      build: {
        write: false,
        minify: false,
        lib: { entry, formats: ["iife"], name: "QM", fileName: "qm" },
      },
    });
    const result = Array.isArray(out) ? out[0] : out;
    return result.output[0].code;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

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

export const CHROMIUM = process.env.QM_CHROMIUM ?? "/usr/bin/chromium";

/** Why the render suites cannot run here, or an empty text when they can. */
export const skipReason = existsSync(CHROMIUM) ? "" : `no Chromium at ${CHROMIUM} (set QM_CHROMIUM)`;

export async function openEngine() {
  const code = await bundleEngine();
  const userDir = mkdtempSync(join(tmpdir(), "qm-chromium-"));
  const context = await chromium.launchPersistentContext(userDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.on("pageerror", (e) => console.error("page error:", e));
  await page.setContent("<!doctype html><html><body></body></html>");
  await page.addScriptTag({ content: code });
  return {
    page,
    async close() {
      await context.close();
      rmSync(userDir, { recursive: true, force: true });
    },
  };
}
