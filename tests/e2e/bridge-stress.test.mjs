// The bridge under load: tens of thousands of calls in one window, one after another and all at
// once, mixed with events from the page and from the native side (the global shortcut), with a
// page reload between two rounds, and a confirmation answered after the page has been quiet for
// longer than WebKit keeps its JavaScript context for the page's messages (10 s).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { launch, call, timeout } from "./lib/app.mjs";

const calls = 8_000; // per round, each of sequential and concurrent
const presses = 40; // Super+S per round: "global-save" from native code

let driver;
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

const pressSuperS = (n) =>
  promisify(execFile)("xdotool", ["key", "--repeat", String(n), "--delay", "30", "super+s"]);

async function listenForEvents() {
  await driver.executeAsyncScript(
    `const done = arguments[0];
     window.__e2e = { events: 0, saves: 0 };
     Promise.all([
       window.vornexHost.listen("e2e-stress", () => { window.__e2e.events += 1; }),
       window.vornexHost.listen("global-save", () => { window.__e2e.saves += 1; }),
     ]).then(() => done());`,
  );
}

/** One round in the page: the number of wrong answers of each kind (all 0 when sound). */
function round() {
  return driver.executeAsyncScript(
    `const [n, done] = arguments;
     const host = window.vornexHost;
     (async () => {
       const wrong = { sequential: 0, concurrent: 0 };
       for (let i = 0; i < n; i++) {
         if ((await host.invoke("evaluate_formula_cmd", { expr: "1+" + i, vars: {} })) !== 1 + i)
           wrong.sequential += 1;
       }
       const checks = Array.from({ length: n }, (_, i) => {
         switch (i % 5) {
           case 0: return host.invoke("evaluate_formula_cmd", { expr: "x*2", vars: { x: i } }).then((v) => v === 2 * i);
           case 1: return host.invoke("list_estimates").then((v) => Array.isArray(v));
           case 2: return host.invoke("no_such_command").then(() => false, (e) => e === "Command no_such_command not found");
           case 3: return host.invoke("plugin:app|name").then((v) => v === "Vornex");
           default: return host.emit("e2e-stress", { i }).then(() => true);
         }
       });
       wrong.concurrent = (await Promise.all(checks)).filter((ok) => !ok).length;
       return wrong;
     })().then(done, (e) => done({ failed: String(e) }));`,
    calls,
  );
}

async function eventsSeen(expected) {
  await driver.wait(
    async () => {
      const seen = await driver.executeScript("return window.__e2e");
      return seen.events >= expected.events && seen.saves >= expected.saves;
    },
    timeout,
  );
  assert.deepEqual(await driver.executeScript("return window.__e2e"), expected);
}

test("tens of thousands of calls and events, with a reload between, leave the bridge answering", async () => {
  const expected = { events: calls / 5, saves: presses };
  for (const label of ["first page", "after the reload"]) {
    await listenForEvents();
    const [wrong] = await Promise.all([round(), pressSuperS(presses)]);
    assert.deepEqual(wrong, { sequential: 0, concurrent: 0 }, label);
    await eventsSeen(expected);
    if (label !== "first page") break;

    const confirmed = driver.executeAsyncScript("window.confirm('Удалить смету?').then(arguments[0])");
    await driver.sleep(11_000);
    await promisify(execFile)("xdotool", ["key", "Return"]);
    assert.equal(await confirmed, true);

    // Calls with a wrong key stay unanswered; the page that made them goes with the reload,
    // native events keep coming while it loads.
    await driver.executeScript(
      `window.__e2eOld = true;
       for (let i = 0; i < 100; i++)
         window.webkit.messageHandlers.vornex.postMessage(JSON.stringify({ key: "x", kind: "invoke", cmd: "list_estimates" }));
       location.reload();`,
    );
    await pressSuperS(5);
    await driver.wait(
      async () => driver.executeScript("return document.readyState === 'complete' && !!window.vornexHost && !window.__e2eOld"),
      timeout,
    );
  }
  assert.deepEqual(await call(driver, "evaluate_formula_cmd", { expr: "6*7", vars: {} }), { ok: 42 });
});
