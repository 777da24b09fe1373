import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The build output is embedded in the executable, so asset names stay stable
// and relative to the page.
export default defineConfig({
  plugins: [react()],
  base: "./",
  // The model runtime finds its WebAssembly file beside its own script; pre-bundling
  // would move the script away from it in the dev server.
  optimizeDeps: { exclude: ["onnxruntime-web"] },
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
