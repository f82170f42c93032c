// The web process's memory over a working day in one window (run by bench/editor_memory.sh
// through the end-to-end harness). Each round of the day, on estimates of 300, 2,000 and 20,000
// lines: typing quantities, prices and names in bursts (an undo step and an autosave after each),
// the zoom moved, the grid scrolled to its end and back, the find, the print panel opened and
// closed, and the other two estimates opened, scrolled and typed into. After every round the bench
// rests and takes a sample (see bench/memory_lib.mjs): the web process's resident size, the
// JavaScript heap after the latest full collection, and what the page holds (elements, removed
// elements still alive, listeners, timers).
//
// The figure: the largest growth of the resident size after the first five minutes over the
// sample taken at five minutes, as a share of it; the aim is under 10 %.
//
// VORNEX_BENCH_ROUNDS sets the number of rounds (a round takes about a minute); for finding where
// memory goes, VORNEX_BENCH_SKIP leaves out parts of each round: any of "type", "zoom", "scroll",
// "find", "print", "2000" and "20000", separated by commas; VORNEX_BENCH_SMAPS=PREFIX writes the
// web process's /proc smaps at each rested sample to PREFIX-ROUND.txt.
import { test, before, after } from "node:test";
import { readFileSync, writeFileSync } from "node:fs";
import { launch, timeout } from "../tests/e2e/lib/app.mjs";
import { windowsNamed, xdotool } from "../tests/e2e/lib/windows.mjs";
import {
  fullCollections, installProbe, latestHeap, lowestRss, readCollectionLog, readProbe, webProcessRss,
} from "./memory_lib.mjs";
import { estimateWith, lineRows, openEditor, report } from "./window_lib.mjs";

const ROUNDS = Number(process.env.VORNEX_BENCH_ROUNDS || 16);
const IDLE_MS = 4000;
const WINDOW_MS = 4000;
const FIVE_MINUTES = 5 * 60_000;
const SKIP = new Set((process.env.VORNEX_BENCH_SKIP || "").split(",").filter(Boolean));

let driver;
before(async () => {
  driver = await launch();
  await driver.manage().setTimeouts({ script: 600_000 });
});
after(async () => {
  await driver?.quit();
});

const ids = {};
const samples = [];
let started = 0;

async function sample(round) {
  const { rss, anon, dirty, processes, pid } = await lowestRss(driver, IDLE_MS, WINDOW_MS);
  if (pid) writeFileSync(`${process.env.VORNEX_BENCH_SMAPS}-${round}.txt`, readFileSync(`/proc/${pid}/smaps`));
  if (processes !== 1) throw new Error(`${processes} web processes of this run's program`);
  samples.push({ round, minutes: (Date.now() - started) / 60_000, rss, anon, dirty, heap: readCollectionLog(), ...(await readProbe(driver)) });
}

// Right after each step of a round, without rest: which step the memory comes with, and whether
// the engine collected during it.
const steps = new Map();
let collectionsBefore = 0;
async function stepSample(name) {
  const { rss, dirty } = webProcessRss();
  readCollectionLog();
  const { detached } = await readProbe(driver);
  const full = fullCollections();
  if (!steps.has(name)) steps.set(name, []);
  steps.get(name).push({ minutes: (Date.now() - started) / 60_000, rss, dirty, heap: latestHeap(), detached, full: full - collectionsBefore });
  collectionsBefore = full;
}

// One stretch of work in the open editor, run in the page in one script: `edits` edits of the
// rows at the top in bursts of ten, the zoom moved, the grid scrolled to its end and back in
// `scrollSteps` frames each way, and the find typed and stepped through.
function work(edits, scrollSteps, find) {
  return driver.executeAsyncScript(`const [edits, scrollSteps, find, skip, done] = arguments;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const type = (input, text) => {
      input.focus();
      input.select();
      if (!document.execCommand("insertText", false, text)) {
        set.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }
    };
    (async () => {
      const box = document.querySelector(".editor-scroll");
      box.scrollTop = 0;
      await pause(100);
      for (let n = 0; n < (skip.includes("type") ? 0 : edits); n++) {
        const row = (n * 7) % 20;
        const col = [2, 3, 2, 0][n % 4];
        const input = document.querySelector('[data-cell="' + row + '-' + col + '"] input');
        if (!input) throw new Error("no cell " + row + "-" + col);
        type(input, col === 0 ? "Позиция " + row + " вариант " + (n % 13) : String(1 + (n % 97)));
        input.blur();
        await pause(n % 10 === 9 ? 450 : 0);
      }
      const zoom = document.querySelector('.status-bar input[type="range"]');
      for (const value of skip.includes("zoom") ? [] : ["130", "70", "100"]) {
        set.call(zoom, value);
        zoom.dispatchEvent(new Event("input", { bubbles: true }));
        zoom.dispatchEvent(new Event("change", { bubbles: true }));
        await pause(150);
      }
      for (const direction of skip.includes("scroll") ? [] : [1, -1]) {
        const end = direction > 0 ? box.scrollHeight - box.clientHeight : 0;
        const from = box.scrollTop;
        for (let step = 1; step <= scrollSteps; step++) {
          box.scrollTop = from + ((end - from) * step) / scrollSteps;
          await frame();
        }
        await pause(100);
      }
      const field = document.querySelector('input[placeholder="Найти…"]');
      if (skip.includes("find")) return;
      type(field, find);
      for (let k = 0; k < 3; k++) {
        field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        await pause(150);
      }
      type(field, "");
      field.blur();
      await pause(500);
    })().then(() => done(null), (error) => done(String(error)));`, edits, scrollSteps, find, [...SKIP]);
}

// The print panel opened from the ribbon and closed again.
async function printPanel() {
  const main = windowsNamed("Vornex");
  await driver.executeScript(`[...document.querySelectorAll("button")].find((b) => b.textContent === "Печать").click();`);
  const t0 = Date.now();
  let panel = [];
  while (panel.length === 0) {
    if (Date.now() - t0 > timeout) throw new Error("no print panel");
    panel = [...windowsNamed("Print"), ...windowsNamed("Печать")].filter((w) => !main.includes(w));
    if (panel.length === 0) await new Promise((r) => setTimeout(r, 50));
  }
  xdotool("windowfocus", "--sync", panel[0]);
  xdotool("key", "Escape");
  await driver.wait(async () => !(await driver.executeScript("return !!document.querySelector('.print-table')")), timeout);
}

test("estimates of 300, 2,000 and 20,000 lines", async () => {
  for (const n of [300, 2000, 20000]) ids[n] = await estimateWith(driver, (eid) => lineRows(eid, n, (i) => `Позиция ${i}`), `День ${n}`);
  await installProbe(driver);
  started = Date.now();
  await openEditor(driver, ids[300]);
  await sample(0);
});

for (let round = 1; round <= ROUNDS; round++) {
  test(`round ${round}`, async () => {
    await openEditor(driver, ids[300]);
    let failed = await work(60, 40, "Позиция 1");
    if (failed) throw new Error(failed);
    await stepSample("300 lines worked in");
    if (!SKIP.has("print")) {
      await printPanel();
      await stepSample("print panel");
    }
    if (!SKIP.has("2000")) {
      await openEditor(driver, ids[2000]);
      await stepSample("2,000 opened");
      failed = await work(20, 60, "Позиция 19");
      if (failed) throw new Error(failed);
      await stepSample("2,000 worked in");
    }
    if (!SKIP.has("20000")) {
      await openEditor(driver, ids[20000]);
      await stepSample("20,000 opened");
      failed = await work(10, 60, "Позиция 1999");
      if (failed) throw new Error(failed);
      await stepSample("20,000 worked in");
    }
    await openEditor(driver, ids[300]);
    await stepSample("300 opened again");
    await sample(round);
  });
}

test("report", () => {
  const mb = (x) => (Number.isFinite(x) ? `${x.toFixed(x < 100 ? 1 : 0)} MB` : "—");
  const series = (name, pick) =>
    report(`day, ${name}`, samples.map((s) => `${s.minutes.toFixed(1)} min: ${pick(s)}`).join(", "));
  series("web process RSS (lowest in 4 s after 4 s idle)", (s) => mb(s.rss));
  series("of it anonymous", (s) => mb(s.anon));
  series("private dirty and swap (what the engine's memory limit is compared with)", (s) => mb(s.dirty));
  series("JavaScript heap after the latest full collection", (s) => mb(s.heap));
  series("elements in the document", (s) => s.elements);
  series("removed elements still alive", (s) => s.detached);
  series("listeners on window / document", (s) => `${s.windowListeners} / ${s.documentListeners}`);
  series("timers pending", (s) => s.timers);
  for (const [name, list] of steps)
    report(
      `day, right after "${name}": RSS / private dirty / JavaScript heap / removed elements alive / full collections during the step`,
      list.map((s) => `${s.minutes.toFixed(1)} min: ${mb(s.rss)} / ${mb(s.dirty)} / ${mb(s.heap)} / ${s.detached} / ${s.full}`).join(", "),
    );
  const base = samples.find((s) => s.minutes * 60_000 >= FIVE_MINUTES);
  if (!base) {
    report("day, after the first five minutes", `the day ended before five minutes (${samples.at(-1)?.minutes.toFixed(1)} min)`);
    return;
  }
  const later = samples.filter((s) => s.minutes >= base.minutes);
  const growth = Math.max(...later.map((s) => (s.rss - base.rss) / base.rss));
  report(
    "day, after the first five minutes",
    `RSS grew at most ${(growth * 100).toFixed(1)} % over ${mb(base.rss)} at ${base.minutes.toFixed(1)} min, ${mb(later.at(-1).rss)} at ${later.at(-1).minutes.toFixed(1)} min (aim < 10 %)`,
  );
  // The sample at five minutes may itself catch garbage not yet collected: the spread of the
  // later samples tells a peak from a rise.
  const sizes = later.map((s) => s.rss).sort((a, b) => a - b);
  report(
    "day, samples from the fifth minute on",
    `lowest ${mb(sizes[0])}, median ${mb(sizes[Math.floor((sizes.length - 1) / 2)])}, highest ${mb(sizes.at(-1))}; highest over lowest +${((sizes.at(-1) / sizes[0] - 1) * 100).toFixed(1)} %`,
  );
});
