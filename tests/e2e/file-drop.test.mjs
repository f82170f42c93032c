import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { launch, binary, timeout } from "./lib/app.mjs";

const dragSource = join(dirname(binary), "e2e_drag_source");
let driver;
let source;
before(async () => { driver = await launch(); });
after(async () => {
  source?.kill();
  await driver?.quit();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();

test("files dropped on the window reach the page as paths", { skip: !existsSync(dragSource) }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "vornex-drop-"));
  const file = join(dir, "Объект 1.vrnx");
  writeFileSync(file, "x");
  await driver.executeAsyncScript(
    `const done = arguments[0];
     window.__e2eDrops = [];
     window.vornexHost.onDragDropEvent((e) => window.__e2eDrops.push(e)).then(() => done());`,
  );
  source = spawn(dragSource, [file], { stdio: "ignore" });
  const deadline = Date.now() + timeout;
  let id = "";
  while (!id && Date.now() < deadline) {
    try { id = xdotool("search", "--onlyvisible", "--name", "^drag source$"); } catch { await sleep(100); }
  }
  assert.ok(id, "the drag source did not appear");
  await sleep(300);
  xdotool("mousemove", 1450, 150);
  xdotool("mousedown", 1);
  for (let x = 1440; x >= 600; x -= 40) {
    xdotool("mousemove", x, 300);
    await sleep(30);
  }
  await sleep(300);
  xdotool("mouseup", 1);
  await driver.wait(
    async () => (await driver.executeScript("return window.__e2eDrops.some((e) => e.type === 'drop')")),
    10_000,
  );
  const events = await driver.executeScript("return window.__e2eDrops");
  const enter = events.find((e) => e.type === "enter");
  const drop = events.find((e) => e.type === "drop");
  assert.deepEqual(enter.paths, [file]);
  assert.deepEqual(drop.paths, [file]);
  assert.ok(events.some((e) => e.type === "over"));
  assert.ok(drop.position.x > 0 && drop.position.y > 0);
  assert.ok(!events.some((e) => e.type === "leave"), JSON.stringify(events.map((e) => e.type)));
  // The drop did not navigate the view away.
  assert.match(await driver.getCurrentUrl(), /^vornex:\/\/localhost\//);
});
