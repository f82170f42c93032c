// The web process's memory over a long session in one window (run by bench/editor_memory.sh
// through the end-to-end harness): 5,000 edits of quantities, prices and names in a 300-line
// estimate, with pauses that make undo steps and let the autosave run, and a visit to the
// estimates list every 250 edits. The resident size of the program's WebKitWebProcess is read
// from /proc every 500 edits; the aim is that it stays within 10 % of its size at 1,000 edits.
import { test, before, after } from "node:test";
import { readFileSync, readdirSync } from "node:fs";
import { launch, call, callOk, timeout } from "../tests/e2e/lib/app.mjs";

// VORNEX_BENCH_EDITS shortens a run (a multiple of 1,000 edits; samples stay every 500).
const EDITS = Number(process.env.VORNEX_BENCH_EDITS || 5000);
const SAMPLE_EVERY = 500;
const LINES = 300;

let driver;
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

const report = (name, text) => console.log(`bench ${name}: ${text}`);
const ok = (name, args) => callOk(driver, name, args);

function procStatus(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, "utf8");
  } catch {
    return "";
  }
}
const field = (status, name) => status.match(new RegExp(`^${name}:\\s*(.*)$`, "m"))?.[1]?.trim();
// The web processes whose parent is a kalvora process (only this bench's program runs here).
function webProcessRss() {
  const pids = readdirSync("/proc").filter((p) => /^\d+$/.test(p));
  const programs = new Set(pids.filter((p) => field(procStatus(p), "Name") === "kalvora"));
  let kb = 0;
  for (const p of pids) {
    const status = procStatus(p);
    if (field(status, "Name")?.startsWith("WebKitWebProces") && programs.has(field(status, "PPid")))
      kb += Number.parseInt(field(status, "VmRSS") ?? "0", 10);
  }
  return kb / 1024;
}

let estimateId;
const samples = [];

// Waits by asking the page (element handles go stale while the route changes).
const shown = (selector) =>
  driver.wait(() => driver.executeScript("return !!document.querySelector(arguments[0])", selector), timeout, selector);
async function go(path, selector) {
  await driver.executeScript(`history.pushState(null, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, path);
  await shown(selector);
}
const openEditor = () => go(`/editor/${estimateId}`, '[data-cell="0-2"] input');
async function visitList() {
  await go("/", "main");
  await driver.sleep(100);
  await openEditor();
}

// Ten edits a burst, 30 ms apart, then a pause past the undo grouping and the autosave delay.
async function burst(first) {
  await driver.executeAsyncScript(`const [first, lines, done] = arguments;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    let i = 0;
    const step = () => {
      if (i === 10) return setTimeout(done, 450);
      const n = first + i;
      const row = (n * 7) % 40;
      const col = [2, 3, 2, 0][n % 4];
      const input = document.querySelector('[data-cell="' + row + '-' + col + '"] input');
      if (input) {
        input.focus();
        set.call(input, col === 0 ? "Позиция " + row + " вариант " + (n % 13) : String(1 + (n % 97)));
        input.dispatchEvent(new Event("input", { bubbles: true }));
        input.blur();
      }
      i += 1;
      setTimeout(step, 30);
    };
    step();`, first, LINES);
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
  await openEditor();
  samples.push([0, webProcessRss()]);
});

for (let part = 0; part < EDITS / 1000; part++) {
  test(`edits ${part * 1000 + 1} to ${(part + 1) * 1000}`, async () => {
    for (let n = part * 1000; n < (part + 1) * 1000; n += 10) {
      await burst(n);
      if ((n + 10) % 250 === 0) await visitList();
      if ((n + 10) % SAMPLE_EVERY === 0) samples.push([n + 10, webProcessRss()]);
    }
  });
}

test("report", () => {
  const at = (edits) => samples.find(([n]) => n === edits)?.[1];
  const base = at(1000);
  const later = samples.filter(([n]) => n >= 1000).map(([, mb]) => mb);
  const spread = Math.max(...later.map((mb) => Math.abs(mb - base) / base));
  report("web process RSS by edits", samples.map(([n, mb]) => `${n}: ${mb.toFixed(0)} MB`).join(", "));
  report("after the first 1,000 edits", `within ${(spread * 100).toFixed(1)} % of ${base.toFixed(0)} MB (aim ≤ 10 %)`);
});
