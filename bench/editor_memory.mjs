// The web process's memory over a long session in one window (run by bench/editor_memory.sh
// through the end-to-end harness): 5,000 edits of quantities, prices and names in a 300-line
// estimate, typed into the 24 rows at the top of the grid from a script in the page (the engine's
// own text insertion, as a key press makes it), in bursts of ten with a pause after each that makes
// an undo step and lets the autosave run, and a visit to another page (the catalogue, the
// templates, the help, the estimates list in turn) every 250 edits. Every 500 edits it checks that
// the last name typed is in the estimate the editor reads again.
//
// Every 500 edits the bench stops typing and takes a sample:
// - The resident size of this run's WebKitWebProcess (found through the program's environment, as
//   other programs may run on the machine at the same time), read from /proc. The JavaScript
//   collector and the allocator's scavenger give memory back on timers while the page is idle, so
//   a size read straight after typing catches the collector's phase. The bench waits IDLE_MS,
//   then reads the size every 200 ms for WINDOW_MS and keeps the lowest reading.
// - The JavaScript heap after the latest full collection, from the engine's own collection log
//   (JSC_logGC, set for this run only by editor_memory.sh).
// - A probe in the page, installed before the editor first opens: elements in the document,
//   removed elements still alive (held by a WeakRef, so the probe keeps none alive), listeners on
//   window and document, and timers pending.
// The figure is the largest departure after the first 1,000 edits from the 1,000-edit sample,
// as a share of it; the aim is at most 10 %.
//
// Options for finding where memory goes: VORNEX_BENCH_EDITS, _IDLE_MS, _WINDOW_MS, _INPUT, _PAGES
// below, and VORNEX_BENCH_SMAPS=PREFIX, which writes the web process's /proc smaps at each sample
// to PREFIX-EDITS.txt.
import { test, before, after } from "node:test";
import { readFileSync, writeFileSync } from "node:fs";
import { launch, callOk, timeout } from "../tests/e2e/lib/app.mjs";
import { installProbe, lowestRss, readCollectionLog, readProbe } from "./memory_lib.mjs";

// VORNEX_BENCH_EDITS shortens a run (a multiple of 1,000 edits; samples stay every 500).
const EDITS = Number(process.env.VORNEX_BENCH_EDITS || 5000);
const SAMPLE_EVERY = 500;
const LINES = 300;
const IDLE_MS = Number(process.env.VORNEX_BENCH_IDLE_MS || 4000);
// VORNEX_BENCH_INPUT=value sets the values and sends input events instead (no engine undo steps).
const BY_ENGINE = process.env.VORNEX_BENCH_INPUT !== "value";
// VORNEX_BENCH_PAGES="/ /help" names the pages visited in turn.
const PAGES = (process.env.VORNEX_BENCH_PAGES || "/ /catalog /templates /help").split(/\s+/).filter(Boolean);
const WINDOW_MS = Number(process.env.VORNEX_BENCH_WINDOW_MS || 4000);

let driver;
before(async () => {
  driver = await launch();
  // 500 edits run in one script.
  await driver.manage().setTimeouts({ script: 600_000 });
});
after(async () => {
  await driver?.quit();
});

const report = (name, text) => console.log(`bench ${name}: ${text}`);
const ok = (name, args) => callOk(driver, name, args);

let estimateId;
const samples = [];
let typedByEngine = 0;

async function sample(edits) {
  const { rss, anon, file, processes, pid } = await lowestRss(driver, IDLE_MS, WINDOW_MS);
  if (pid) writeFileSync(`${process.env.VORNEX_BENCH_SMAPS}-${edits}.txt`, readFileSync(`/proc/${pid}/smaps`));
  if (processes !== 1) throw new Error(`${processes} web processes of this run's program`);
  samples.push({ edits, rss, anon, file, heap: readCollectionLog(), ...(await readProbe(driver)) });
}

// Waits by asking the page (element handles go stale while the route changes).
const shown = (selector) =>
  driver.wait(() => driver.executeScript("return !!document.querySelector(arguments[0])", selector), timeout, selector);
async function go(path, selector) {
  await driver.executeScript(`history.pushState(null, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, path);
  await shown(selector);
}
const openEditor = () => go(`/editor/${estimateId}`, '[data-cell="0-2"] input');

// The edits from `first` to `first + count`, run in the page in one script (the driver's calls are
// few, so what it keeps per call does not show in the samples): bursts of ten edits, one a task,
// each burst followed by a pause past the undo grouping and the autosave delay, and every 250 edits
// a visit to another page (the estimates list, the catalogue, the templates, the help in turn).
async function edits(first, count) {
  return driver.executeAsyncScript(`const [first, count, editor, byEngine, visited, done] = arguments;
    const ROWS = 24; // rows drawn at the top of the grid
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const until = async (selector) => { while (!document.querySelector(selector)) await pause(20); };
    const go = async (path, selector) => {
      history.pushState(null, "", path);
      dispatchEvent(new PopStateEvent("popstate"));
      if (selector) await until(selector);
    };
    let inserted = 0;
    const pages = visited;
    const edit = (n) => {
      const row = (n * 7) % ROWS;
      const col = [2, 3, 2, 0][n % 4];
      const input = document.querySelector('[data-cell="' + row + '-' + col + '"] input');
      if (!input) throw new Error("no cell " + row + "-" + col);
      const text = col === 0 ? "Позиция " + row + " вариант " + (n % 13) : String(1 + (n % 97));
      input.focus();
      input.select();
      // The engine's own text insertion, as a key press makes it (with its undo step), where
      // the engine has it; else the value and an input event.
      if (byEngine && document.execCommand("insertText", false, text)) inserted += 1;
      else {
        set.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }
      input.blur();
    };
    (async () => {
      for (let n = first; n < first + count; n += 10) {
        for (let i = 0; i < 10; i++) {
          edit(n + i);
          await pause(0);
        }
        await pause(450);
        if ((n + 10) % 250 === 0) {
          await go(pages[((n + 10) / 250) % pages.length]);
          while (document.querySelector("[data-cell]")) await pause(20);
          await pause(300);
          await go(editor, '[data-cell="0-2"] input');
        }
      }
      // The last name typed is in the estimate as the editor reads it again after the visit.
      const last = first + count - 1;
      const name = document.querySelector('[data-cell="' + ((last * 7) % ROWS) + '-0"] input')?.value;
      if (name !== "Позиция " + ((last * 7) % ROWS) + " вариант " + (last % 13)) throw new Error("edit lost: " + name);
    })().then(() => done({ inserted }), (error) => done({ error: String(error) }));`, first, count, `/editor/${estimateId}`, BY_ENGINE, PAGES);
}

test("a 300-line estimate open", async () => {
  const { estimate, footer } = await ok("create_estimate", { objectName: "Долгая сессия" });
  estimateId = estimate.id;
  const lines = Array.from({ length: LINES }, (_, i) => ({
    id: null, estimate_id: estimateId, sort_order: i, line_type: "full", name: `Позиция ${i}`, unit: "м²",
    quantity: 1 + i, unit_price: 650, fixed_total: null, catalog_item_id: null, name_bold: false,
    category: "work", format_json: null, sku: null, cost_price: null, formula: null,
  }));
  await ok("save_estimate", { payload: { estimate, lines, footer } });
  await installProbe(driver);
  await openEditor();
  await sample(0);
});

for (let part = 0; part < EDITS / 1000; part++) {
  test(`edits ${part * 1000 + 1} to ${(part + 1) * 1000}`, async () => {
    for (let n = part * 1000; n < (part + 1) * 1000; n += SAMPLE_EVERY) {
      const { error, inserted } = await edits(n, SAMPLE_EVERY);
      if (error) throw new Error(error);
      typedByEngine += inserted;
      await sample(n + SAMPLE_EVERY);
    }
  });
}

test("report", () => {
  const mb = (x) => (Number.isFinite(x) ? `${x.toFixed(x < 100 ? 1 : 0)} MB` : "—");
  const series = (name, pick, unit = (x) => String(x)) =>
    report(name, samples.map((s) => `${s.edits}: ${unit(pick(s))}`).join(", "));
  series(`web process RSS by edits (lowest in ${WINDOW_MS / 1000} s after ${IDLE_MS / 1000} s idle)`, (s) => s.rss, mb);
  series("of it anonymous / file-backed", (s) => `${mb(s.anon)} / ${mb(s.file)}`);
  series("JavaScript heap after the latest full collection", (s) => s.heap, mb);
  series("elements in the document", (s) => s.elements);
  series("removed elements still alive", (s) => s.detached);
  series("listeners on window / document", (s) => `${s.windowListeners} / ${s.documentListeners}`);
  series("timers pending", (s) => s.timers);
  report("edits typed through the engine's text insertion", `${typedByEngine} of ${EDITS}`);
  const base = samples.find((s) => s.edits === 1000)?.rss;
  const later = samples.filter((s) => s.edits >= 1000);
  const spread = Math.max(...later.map((s) => Math.abs(s.rss - base) / base));
  const peak = Math.max(...later.map((s) => s.rss));
  report(
    "after the first 1,000 edits",
    `RSS within ${(spread * 100).toFixed(1)} % of ${mb(base)} (aim ≤ 10 %), highest ${mb(peak)}`,
  );
});
