import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import buildInfo from "../build-info.json";

// The native side embeds exactly three files (index.html, one script, one stylesheet), so the
// build must not split code into chunks or emit separate asset files.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  // The product's name and version, from the file the native build reads too.
  define: { __VORNEX_BUILD_INFO__: JSON.stringify(buildInfo) },
  base: "/",
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    cssCodeSplit: false,
    modulePreload: false,
    reportCompressedSize: true,
    rollupOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    css: false,
    passWithNoTests: true,
  },
});
