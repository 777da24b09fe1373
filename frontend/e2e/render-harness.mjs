// Shared by the render suites: bundles the develop engine for a blank page and
// opens it in headless Chromium on the software GPU.
import { after, before } from "node:test";
import { bundle, openPage, skipReason, srcModule } from "./lib/browser.mjs";

export { CHROMIUM, CHROMIUM_ARGS, skipReason } from "./lib/browser.mjs";

export function bundleEngine() {
  return bundle(
    [
      "develop/renderer.ts",
      "develop/uniforms.ts",
      "develop/settings.ts",
      "testing/twin.ts",
      "develop/half.ts",
      "develop/geometry.ts",
      "masks/geometry.ts",
      "masks/rasters.ts",
      "objects/cache.ts",
      "objects/frame.ts",
    ].map((m) => `export * from ${srcModule(m)};`),
  );
}

export async function openEngine() {
  const { page, close } = await openPage(await bundleEngine());
  return { page, close };
}

// One engine page for a whole suite, opened before its tests and closed after;
// the returned function runs a function with its argument in that page.
export function useEngine() {
  let engine;
  before(async () => {
    if (!skipReason) engine = await openEngine();
  });
  after(async () => {
    await engine?.close();
  });
  return (fn, arg) => engine.page.evaluate(fn, arg);
}
