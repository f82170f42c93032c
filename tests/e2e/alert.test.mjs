import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { binary, timeout } from "./lib/app.mjs";

test("--alert shows a dialog and ends once it is dismissed", async () => {
  const child = spawn(binary, ["--alert", "Vornex: критическая ошибка", 'panicked at "C:\\x"'], {
    stdio: "ignore",
  });
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  let id = "";
  const deadline = Date.now() + timeout;
  while (!id && Date.now() < deadline) {
    try {
      id = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Vornex: критическая ошибка$"], {
        encoding: "utf8",
      }).trim().split("\n").pop();
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  assert.ok(id, "the alert window did not appear");
  const stillOpen = await Promise.race([exited, new Promise((r) => setTimeout(() => r("open"), 300))]);
  assert.equal(stillOpen, "open");
  execFileSync("xdotool", ["windowfocus", "--sync", id]);
  execFileSync("xdotool", ["key", "Return"]);
  assert.equal(await exited, 0);
});
