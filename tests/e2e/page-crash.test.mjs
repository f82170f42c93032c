// A program whose page's process dies under a test (the engine crashes) loses its driver session,
// and the driver no longer ends it: quitting that session ends the program all the same, so the
// tests after it find no window of it left and the global shortcuts free. And on a display without
// a GPU, like the test display, the page is not drawn through the software GL that crashed it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { launch, programs, programOutput, timeout } from "./lib/app.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitUntil(what, check) {
  const deadline = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`no ${what} within ${timeout} ms`);
    await sleep(50);
  }
}

const pageProcess = (program) =>
  Number(execFileSync("pgrep", ["-P", String(program), "-f", "WebKitWebProcess"], { encoding: "utf8" }).trim());

test("without a GPU the page's process paints and composites on no GL thread", async () => {
  // Mesa's software rasteriser, drawn with from the compositor's and the painting threads side by
  // side, faulted inside the page's process now and then and took the page down mid-test.
  const before = programs();
  const driver = await launch();
  try {
    const [program] = programs().filter((pid) => !before.includes(pid));
    // A page that scrolls for a while, so that whatever paints and composites it has started.
    await driver.executeScript(`document.body.style.height = "20000px";
      const step = () => { scrollBy(0, 40); requestAnimationFrame(step); }; requestAnimationFrame(step);`);
    await sleep(1500);
    const page = pageProcess(program);
    const threads = readdirSync(`/proc/${page}/task`).map((t) => readFileSync(`/proc/${page}/task/${t}/comm`, "utf8").trim());
    assert.deepEqual(threads.filter((name) => /Compositor|SkiaGPU|llvmpipe/.test(name)), []);
  } finally {
    await driver.quit();
  }
});

test("a program whose page crashed ends with its session; the next one takes Super+S", async () => {
  const before = programs();
  const crashed = await launch();
  const [program] = programs().filter((pid) => !before.includes(pid));
  assert.ok(program, "the started program is not among the driver's");
  const logged = programOutput().length;
  process.kill(pageProcess(program), "SIGKILL");
  await waitUntil("report of the ended page", () => programOutput().slice(logged).includes("web view process ended"));

  await assert.rejects(crashed.quit(), /still ran \d+ ms after its session ended and was stopped/);
  assert.ok(!programs().includes(program), "the program still runs");

  const next = await launch();
  try {
    await next.executeAsyncScript(
      `const done = arguments[0];
       window.__e2eSaves = 0;
       window.vornexHost.listen("global-save", () => { window.__e2eSaves += 1; }).then(() => done());`,
    );
    execFileSync("xdotool", ["key", "super+s"]);
    await next.wait(async () => (await next.executeScript("return window.__e2eSaves")) === 1, timeout);
    assert.doesNotMatch(programOutput().slice(logged), /could not be grabbed/);
  } finally {
    await next.quit();
  }
});
