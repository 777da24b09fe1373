import { readFileSync } from "node:fs";
import { defineConfig } from "vite";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The product icon sits at the root of the build under its own name: the
// window takes its icon from it. The page draws the same file inline.
const productIcon = (): Plugin => ({
  name: "product-icon",
  generateBundle() {
    this.emitFile({ type: "asset", fileName: "favicon.svg", source: readFileSync(new URL("./src/frame/favicon.svg", import.meta.url)) });
  },
});

// The build output is embedded in the executable, so asset names stay stable
// and relative to the page.
export default defineConfig({
  plugins: [react(), productIcon()],
  base: "./",
  // The model runtime finds its WebAssembly file beside its own script; pre-bundling
  // would move the script away from it in the dev server.
  optimizeDeps: { exclude: ["onnxruntime-web"] },
  // The subject models' worker loads the model runtime on demand, which takes a module worker.
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
});
