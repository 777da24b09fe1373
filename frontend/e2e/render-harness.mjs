// Shared by the render suites: bundles the develop engine for a blank page and
// opens it in headless Chromium on the software GPU.
import { bundle, openPage, srcModule } from "./lib/browser.mjs";

export { CHROMIUM, CHROMIUM_ARGS, skipReason } from "./lib/browser.mjs";

export function bundleEngine() {
  return bundle(
    [
      "develop/renderer.ts",
      "develop/settings.ts",
      "develop/twin.ts",
      "develop/half.ts",
      "develop/geometry.ts",
      "masks/geometry.ts",
      "masks/rasters.ts",
      "objects/cache.ts",
    ].map((m) => `export * from ${srcModule(m)};`),
  );
}

export async function openEngine() {
  const { page, close } = await openPage(await bundleEngine());
  return { page, close };
}
