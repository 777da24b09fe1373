import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The build output is embedded in the executable, so asset names stay stable
// and relative to the page.
export default defineConfig({
  plugins: [react()],
  base: "./",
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
