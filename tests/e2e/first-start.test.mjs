import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { binary, timeout } from "./lib/app.mjs";

// Starts the program in its own home until the page has painted once, then lets it quit.
function startOnce(home, data) {
  const child = spawn(binary, [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: data, VORNEX_STARTUP_PROBE: `${process.hrtime.bigint()}` },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { child.kill(); reject(new Error(`no first paint; stderr:\n${stderr}`)); }, timeout);
    child.on("exit", (code) => { clearTimeout(timer); resolve({ code, stderr }); });
  });
}

const invokeTool = join(dirname(binary), "vornex-invoke");
const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

test("a first start creates the database with the standard catalogue; a second start changes nothing", async () => {
  const root = mkdtempSync(join(process.env.VORNEX_E2E_TMP ?? tmpdir(), "first-start-"));
  const home = join(root, "home");
  const data = join(root, "data");
  const db = join(data, "com.kalvora.desktop", "kalvora.db");

  assert.deepEqual(await startOnce(home, data), { code: 0, stderr: "" });
  // The schema version is the header's user_version (big-endian, byte 60).
  assert.equal(readFileSync(db).readUInt32BE(60), 11);
  const items = JSON.parse(execFileSync(invokeTool, ["--db", db, "list_catalog", "{}"], { encoding: "utf8" }));
  assert.equal(items.length, 141);
  const before = sha256(db);

  assert.deepEqual(await startOnce(home, data), { code: 0, stderr: "" });
  assert.equal(sha256(db), before);
});
