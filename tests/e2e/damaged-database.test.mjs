import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { binary, timeout } from "./lib/app.mjs";

function findWindow(name) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", name], { encoding: "utf8" })
      .trim().split("\n").pop();
  } catch {
    return "";
  }
}

test("a damaged database file ends the start with a critical alert and the database text in the log", async () => {
  const root = mkdtempSync(join(process.env.VORNEX_E2E_TMP ?? tmpdir(), "damaged-"));
  const home = join(root, "home");
  const data = join(root, "data");
  mkdirSync(join(data, "com.kalvora.desktop"), { recursive: true });
  writeFileSync(join(data, "com.kalvora.desktop", "kalvora.db"), "x".repeat(4096));

  const child = spawn(binary, [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: data },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));

  let id = "";
  const deadline = Date.now() + timeout;
  while (!id && Date.now() < deadline) {
    id = findWindow("^Vornex: критическая ошибка$");
    if (!id) await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(id, `the critical alert did not appear; standard error:\n${stderr}`);

  // Standard error and the log are written before the alert is shown.
  const report =
    /panic: panicked at [^\n]+:\d+:\d+:\nFailed to setup app: error encountered during setup hook: база данных: file is not a database\n/;
  assert.match(stderr, report);
  const logPath = join(home, "Library", "Logs", "com.kalvora.desktop", "startup.log");
  assert.ok(existsSync(logPath));
  const log = readFileSync(logPath, "utf8");
  assert.match(log, new RegExp(`^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ${report.source}$`));

  execFileSync("xdotool", ["windowfocus", "--sync", id]);
  execFileSync("xdotool", ["key", "Return"]);
  assert.deepEqual(await exited, { code: null, signal: "SIGABRT" });
});
