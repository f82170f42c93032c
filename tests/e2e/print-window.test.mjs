import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { launch } from "./lib/app.mjs";

let driver;
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

function windowCount() {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "."], { encoding: "utf8" })
      .trim().split("\n").filter(Boolean).length;
  } catch {
    return 0;
  }
}

test("the page can open a blank window for printing and close it", async () => {
  const before = windowCount();
  const state = await driver.executeScript(`
    const w = window.open("", "_blank");
    if (!w) return null;
    w.document.write("<!doctype html><title>КП</title><p>Итого: 1 ₽</p>");
    w.document.close();
    window.__e2ePopup = w;
    return { text: w.document.body.textContent };
  `);
  assert.deepEqual(state, { text: "Итого: 1 ₽" });
  await driver.wait(async () => windowCount() > before, 10_000);
  await driver.executeScript("window.__e2ePopup.close()");
  await driver.wait(async () => windowCount() === before, 10_000);
  assert.equal(await driver.executeScript("return document.title"), "Vornex");
});
