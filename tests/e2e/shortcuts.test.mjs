import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { launch } from "./lib/app.mjs";

let driver;
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

test("Super+S and Super+O reach the page as global-save and global-open", async () => {
  for (const [key, event] of [["super+s", "global-save"], ["super+o", "global-open"]]) {
    await driver.executeAsyncScript(
      `const [event, done] = arguments;
       window.__e2eEvents = [];
       window.vornexHost.listen(event, (e) => window.__e2eEvents.push(e.payload)).then(() => done());`,
      event,
    );
    execFileSync("xdotool", ["key", key]);
    await driver.wait(async () => (await driver.executeScript("return window.__e2eEvents.length")) > 0, 10_000);
    assert.deepEqual(await driver.executeScript("return window.__e2eEvents"), [null], event);
  }
});

test("holding Super+S emits global-save once, and the next press again", async () => {
  await driver.executeAsyncScript(
    `const done = arguments[0];
     window.__e2eSaves = 0;
     window.vornexHost.listen("global-save", () => { window.__e2eSaves += 1; }).then(() => done());`,
  );
  const saves = () => driver.executeScript("return window.__e2eSaves");
  // Long enough for the key to repeat many times.
  execFileSync("xdotool", ["keydown", "super+s"]);
  await driver.sleep(1200);
  execFileSync("xdotool", ["keyup", "super+s"]);
  await driver.sleep(300);
  assert.equal(await saves(), 1);
  execFileSync("xdotool", ["key", "super+s"]);
  await driver.wait(async () => (await saves()) === 2, 10_000);
});
