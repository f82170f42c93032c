import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, call, programOutput, By, timeout } from "./lib/app.mjs";

let driver;
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

test("the window opens on the embedded interface", async () => {
  assert.equal(await driver.getTitle(), "Vornex");
  const url = await driver.getCurrentUrl();
  assert.match(url, /^vornex:\/\/localhost\//);
  const root = await driver.findElement(By.id("root"));
  await driver.wait(async () => (await root.getAttribute("childElementCount")) > 0, timeout);
  assert.equal(await driver.executeScript("return document.documentElement.lang"), "ru");
  // The page runs under the policy header: no eval.
  assert.equal(
    await driver.executeScript("try { eval('1'); return 'evaluated'; } catch (e) { return e.name; }"),
    "EvalError",
  );
});

test("a program command answers through the bridge", async () => {
  assert.deepEqual(await call(driver, "evaluate_formula_cmd", { expr: "2+3*4", vars: {} }), { ok: 14 });
  const refused = await call(driver, "evaluate_formula_cmd", { expr: "1" });
  assert.equal(
    refused.error,
    "invalid args `vars` for command `evaluate_formula_cmd`: command evaluate_formula_cmd missing required key vars",
  );
  const raw = await driver.executeAsyncScript(
    `const done = arguments[0];
     window.vornexHost.invoke("evaluate_formula_cmd", new Uint8Array([1, 2])).then(done, (e) => done("error: " + e));`,
  );
  assert.match(raw, /^error: invalid args `expr` for command `evaluate_formula_cmd`: /);
});

test("an unknown command is answered as not found", async () => {
  assert.deepEqual(await call(driver, "no_such_command"), { error: "Command no_such_command not found" });
  assert.deepEqual(await call(driver, "Evaluate_formula_cmd"), { error: "Command Evaluate_formula_cmd not found" });
});

test("host commands follow the window's grants", async () => {
  assert.deepEqual(await call(driver, "plugin:app|name"), { ok: "Vornex" });
  assert.deepEqual(await call(driver, "plugin:global-shortcut|register", { shortcut: "Super+S" }), {
    error: "Command plugin:global-shortcut|register not allowed by ACL",
  });
});

test("a call with a wrong invoke key gets no answer", async () => {
  const result = await driver.executeAsyncScript(
    `const done = arguments[0];
     setTimeout(() => done("no answer"), 2000);
     window.webkit.messageHandlers.vornex
       .postMessage(JSON.stringify({ key: "00000000000000000000", kind: "invoke",
                                     cmd: "evaluate_formula_cmd", args: { expr: "1", vars: {} } }))
       .then(() => done("answered"), () => done("rejected"));`,
  );
  assert.equal(result, "no answer");
  assert.match(programOutput(), /dropped a page call: wrong invoke key for evaluate_formula_cmd/);
  // The bridge still works for the page itself.
  assert.deepEqual(await call(driver, "evaluate_formula_cmd", { expr: "1", vars: {} }), { ok: 1 });
});

test("events from the page reach its listeners", async () => {
  const got = await driver.executeAsyncScript(
    `const done = arguments[0];
     window.vornexHost.listen("e2e-ping", (e) => done(e.payload))
       .then(() => window.vornexHost.emit("e2e-ping", { b: 1, a: [2] }));`,
  );
  assert.deepEqual(got, { a: [2], b: 1 });
});

test("navigation away from the interface is refused", async () => {
  await driver.executeScript("location.href = 'file:///etc/hostname'");
  await driver.sleep(500);
  assert.match(await driver.getCurrentUrl(), /^vornex:\/\/localhost\//);
});

test("the window opens at 1280 × 800 and keeps at least 900 × 600", async () => {
  const rect = await driver.manage().window().getRect();
  assert.equal(rect.width, 1280);
  assert.equal(rect.height, 800);
  await driver.manage().window().setRect({ width: 500, height: 400 });
  await driver.sleep(300);
  const small = await driver.manage().window().getRect();
  assert.ok(small.width >= 900 && small.height >= 600, JSON.stringify(small));
});
