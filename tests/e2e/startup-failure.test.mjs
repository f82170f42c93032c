import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { binary } from "./lib/app.mjs";

test("without a display the program reports the failed start and exits with status 1", () => {
  const home = mkdtempSync(join(tmpdir(), "vornex-nodisplay-"));
  const env = { ...process.env, HOME: home };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(binary, [], { env, encoding: "utf8", timeout: 60_000 });
  assert.equal(run.status, 1);
  assert.match(run.stderr, /^Не удалось запустить Vornex: failed to initialize GTK: cannot open display/m);
  const log = readFileSync(join(home, "Library", "Logs", "com.kalvora.desktop", "startup.log"), "utf8");
  assert.match(log, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Не удалось запустить Vornex: failed to initialize GTK/);
});
