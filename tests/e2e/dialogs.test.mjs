import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launch } from "./lib/app.mjs";
import { answerWindow as answerWindowAmong, windowsNamed } from "./lib/windows.mjs";

let driver;
let mainWindows;
before(async () => {
  driver = await launch();
  mainWindows = Promise.resolve(windowsNamed("Vornex"));
});
after(async () => { await driver?.quit(); });

/** Waits for a new window with this title beside the program's own and types the keys into it. */
async function answerWindow(title, keys) {
  return answerWindowAmong(title, keys, await mainWindows);
}

function startAsync(script, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (${script})(...Array.from(arguments).slice(0, -1)).then((ok) => done({ ok }), (error) => done({ error }));`,
    ...args,
  );
}

test("confirm answers through a native yes/no dialog", async () => {
  const yes = startAsync("(t) => window.confirm(t)", "Удалить смету?");
  await answerWindow("Vornex", ["Return"]);
  assert.deepEqual(await yes, { ok: true });
  const no = startAsync("(t) => window.confirm(t)", "Удалить смету?");
  await answerWindow("Vornex", ["Escape"]);
  assert.deepEqual(await no, { ok: false });
});

test("the open dialog answers the chosen path, or null when cancelled", async () => {
  const dir = mkdtempSync(join(tmpdir(), "vornex-open-"));
  // An ASCII name: xdotool types non-Latin letters by remapping a spare key code per letter,
  // and under load the chooser's location entry loses some of them.
  const file = join(dir, "smeta-1.vrnx");
  writeFileSync(file, "x");
  const options = { filters: [{ name: "Vornex", extensions: ["vrnx"] }], multiple: false };
  const chosen = startAsync("(o) => window.vornexHost.dialog.open(o)", options);
  await answerWindow("Открыть", ["ctrl+l", { type: file }, "Return"]);
  assert.deepEqual(await chosen, { ok: file });
  const cancelled = startAsync("(o) => window.vornexHost.dialog.open(o)", options);
  await answerWindow("Открыть", ["Escape"]);
  assert.deepEqual(await cancelled, { ok: null });
});
