// The editor's size benches on 20 and 20,000 lines (bench/editor_window.mjs), in a file of their own.
globalThis.editorBenchPart = "large";
await import("./editor_window.mjs");
