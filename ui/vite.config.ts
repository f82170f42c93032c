import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import buildInfo from "../build-info.json";

// The native side embeds every file of the build: index.html, the entry script, one script chunk
// per page other than the list (so a start parses only what the list needs) and one stylesheet;
// no separate asset files.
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
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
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
