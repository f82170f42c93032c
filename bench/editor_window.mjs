// Editor timings in the real window (run by bench/editor.sh through the end-to-end harness):
// autosave with a 5,000-item catalogue, undo on 1,000 lines, typing, opening and row actions on
// 2,000 lines. Each figure is printed as "# bench <name>: ..." with its aim.
import { test, before, after } from "node:test";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { launch, call, callOk, By, until, timeout } from "../tests/e2e/lib/app.mjs";
import { keystrokes as typedKeys, median, scrollToRow } from "./window_lib.mjs";

// bench/editor_large.mjs runs this file's size tests on 20 and 20,000 lines, in a process of its
// own: each file must end within the harness's time limit for one file.
const large = globalThis.editorBenchPart === "large";

let driver;
// The catalogue of 5,000 items is written straight into the database between two starts: through
// the bridge it would take minutes.
before(async () => {
  driver = await launch();
  await driver.quit();
  const db = join(process.env.XDG_DATA_HOME, "com.kalvora.desktop", "kalvora.db");
  execFileSync("sqlite3", [db, `INSERT INTO catalog_items (name, unit, default_price, line_type, category)
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999)
    SELECT 'Материал каталога ' || i, 'шт', i, 'full', 'material' FROM n;`]);
  driver = await launch();
});
after(async () => { await driver?.quit(); });

const report = (name, text) => console.log(`bench ${name}: ${text}`);
const ok = (name, args) => callOk(driver, name, args);
const ms = (n) => `${n.toFixed(1)} ms`;

function lineRows(estimateId, count, name, linked = []) {
  return Array.from({ length: count }, (_, i) => ({
    id: null, estimate_id: estimateId, sort_order: i, line_type: "full", name: name(i), unit: "шт",
    quantity: 1, unit_price: 10 + i, fixed_total: null, catalog_item_id: linked[i] ?? null, name_bold: false,
    category: "work", format_json: null, sku: null, cost_price: null, formula: null,
  }));
}

async function estimateWith(lines) {
  const { estimate, footer } = await ok("create_estimate", { objectName: "Замер" });
  await ok("save_estimate", { payload: { estimate, lines: lines(estimate.id), footer } });
  return estimate.id;
}

async function openEditor(id) {
  await driver.executeScript(`history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`);
  await driver.sleep(200);
  // Until the first rows and the totals are on screen, from the route change, in the page's clock.
  return driver.executeAsyncScript(`const [id, done] = arguments;
    const t0 = performance.now();
    history.pushState(null, "", "/editor/" + id); dispatchEvent(new PopStateEvent("popstate"));
    const check = () => {
      const shown = document.querySelector('[data-cell="0-0"] input') && document.querySelector(".totals-panel");
      if (!shown) return setTimeout(check, 0);
      const inDom = performance.now() - t0;
      requestAnimationFrame(() => requestAnimationFrame(() => done([inDom, performance.now() - t0])));
    };
    check();`, id);
}

// From the save starting ("Сохранение…", which the timer firing shows) to "Сохранено".
function timeNextSave() {
  return driver.executeAsyncScript(`const done = arguments[0];
    const state = () => document.querySelector(".status-bar .save-state").textContent;
    let start = null;
    const observer = new MutationObserver(() => {
      const now = performance.now();
      if (start === null && state() === "Сохранение…") start = now;
      else if (start !== null && state() === "Сохранено") { observer.disconnect(); done(now - start); }
    });
    observer.observe(document.querySelector(".status-bar"), { subtree: true, characterData: true, childList: true });
    window.__benchEdit();`);
}

// Types into the input found by the selector as React sees a keystroke.
const TYPE = `window.__benchType = (selector, text) => {
  const input = document.querySelector(selector);
  input.focus();
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};`;

test("autosave with a 5,000-item catalogue", { skip: large }, async () => {
  const count = (await ok("list_catalog", { query: null })).length;

  const fresh = await estimateWith((id) => lineRows(id, 300, (i) => `Новая позиция ${i}`));
  await openEditor(fresh);
  await driver.executeScript(TYPE + `window.__benchEdit = () => window.__benchType('[data-cell="0-3"] input', String(Math.random() * 1000 | 0));`);
  const allNew = await timeNextSave();
  report("autosave, all 300 lines new", `${ms(allNew)} (aim < 700 ms; catalogue ${count} items)`);

  const oneLine = [];
  for (let i = 0; i < 7; i++) {
    await driver.executeScript(`window.__benchEdit = () => window.__benchType('[data-cell="${i + 1}-3"] input', "${100 + i}");`);
    oneLine.push(await timeNextSave());
  }
  report("autosave, one line edited of 300", `median ${ms(median(oneLine))}, max ${ms(Math.max(...oneLine))} over ${oneLine.length} (aim < 50 ms)`);
});

test("undo on 1,000 lines", { skip: large }, async () => {
  const id = await estimateWith((eid) => lineRows(eid, 1000, (i) => `позиция ${i}`));
  await openEditor(id);
  const times = [];
  for (let i = 0; i < 7; i++) {
    await driver.executeScript(TYPE + `window.__benchType('[data-cell="5-2"] input', "${i + 2}");`);
    await driver.sleep(450);
    times.push(await driver.executeAsyncScript(`const done = arguments[0];
      const button = document.querySelector('button[title="Отменить (Ctrl+Z)"]');
      const t0 = performance.now();
      button.click();
      const script = performance.now() - t0;
      requestAnimationFrame(() => requestAnimationFrame(() => done([script, performance.now() - t0])));`));
    await driver.sleep(400);
  }
  report("undo, 1,000 lines", `script median ${ms(median(times.map((t) => t[0])))}, painted median ${ms(median(times.map((t) => t[1])))} = ${frames(median(times.map((t) => t[1])))} (aim <= 2 frames)`);
});

// A frame at 60 Hz; "painted" is the second animation frame after the change.
const FRAME = 1000 / 60;
const frames = (wall) => `${(wall / FRAME).toFixed(1)} frames`;
const ratio = (a, b) => `${(a / b).toFixed(2)}×`;

// Keys typed into one cell as React sees them, each timed to the frame that shows it painted.
const keystrokes = (selector, texts) => typedKeys(driver, selector, texts);

// Fewer keys at 20,000 lines, so the file ends within the harness's limit on a loaded machine.
const quantityKeys = Array.from({ length: large ? 25 : 60 }, (_, i) => String(2 + (i % 9)));
const nameKeys = Array.from({ length: large ? 18 : 40 }, (_, i) => "Кладка кирпича стен".slice(0, 1 + (i % 18)));

// One estimate per size, each timed in its own test; the figures are compared when all are in.
const sizes = large ? [20, 20000] : [20, 2000];
const ids = {}, open = {}, qty = {}, name = {}, farQty = {};
for (const n of sizes) {
  test(`${n} lines: opening and typing`, async () => {
    ids[n] = await estimateWith((eid) => lineRows(eid, n, (i) => `позиция ${i}`));
    const opens = [];
    for (let i = 0; i < (n > 2000 ? 1 : 3); i++) opens.push((await openEditor(ids[n]))[1]);
    open[n] = median(opens);
    await driver.sleep(600);
    qty[n] = await keystrokes('[data-cell="10-2"] input', quantityKeys);
    await driver.sleep(800);
    name[n] = await keystrokes('[data-cell="11-0"] input', nameKeys);
    // The memory search after the last key, and the autosave, are not part of the keystrokes.
    await driver.sleep(1500);
    // A row far down: drawn once scrolled to, then typed into.
    const far = n > 20 ? n - 200 : 15;
    await scrollToRow(driver, far);
    await driver.sleep(800);
    farQty[n] = await keystrokes(`[data-cell="${far}-2"] input`, quantityKeys);
    await driver.sleep(1500);
  });
}

test("the sizes side by side; row actions at row 0 of 2,000", async () => {
  const big = large ? 20000 : 2000;
  const aim = large ? "1.5×" : "1.2×";
  report(`open, painted median, 20 / ${big} lines`, `${ms(open[20])} / ${ms(open[big])} = ${ratio(open[big], open[20])} (aim <= ${large ? "2" : "1.5"}×)`);
  report(`keystroke in a quantity, keydown to painted p95, 20 / ${big} lines`, `${ms(qty[20].wall)} / ${ms(qty[big].wall)} = ${ratio(qty[big].wall, qty[20].wall)} (aim <= ${aim}); medians ${ms(qty[20].median)} / ${ms(qty[big].median)}; script p95 ${ms(qty[20].script)} / ${ms(qty[big].script)}`);
  report(`keystroke in a far row's quantity, keydown to painted p95, 20 / ${big} lines`, `${ms(farQty[20].wall)} / ${ms(farQty[big].wall)} = ${ratio(farQty[big].wall, farQty[20].wall)} (aim <= 1.5×); medians ${ms(farQty[20].median)} / ${ms(farQty[big].median)}`);
  report(`keystroke in a name, keydown to painted p95, 20 / ${big} lines`, `${ms(name[20].wall)} / ${ms(name[big].wall)} = ${ratio(name[big].wall, name[20].wall)} (aim <= 1.5×); medians ${ms(name[20].median)} / ${ms(name[big].median)}; script p95 ${ms(name[20].script)} / ${ms(name[big].script)}`);
  if (large) return;

  await openEditor(ids[2000]);
  await driver.sleep(800);
  const rowAction = (script) => driver.executeAsyncScript(`const done = arguments[0];
    const t0 = performance.now();
    ${script}
    const sync = performance.now() - t0;
    requestAnimationFrame(() => requestAnimationFrame(() => done([sync, performance.now() - t0])));`);
  const dels = [], inss = [], drags = [];
  for (let i = 0; i < 5; i++) {
    dels.push(await rowAction(`document.querySelector('[data-row-idx="0"] button[title="Удалить строку"]').click();`));
    await driver.sleep(500);
    inss.push(await rowAction(`document.querySelector('[data-row-idx="0"]').dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 300, clientY: 200 }));
      [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent === "Вставить выше").click();`));
    await driver.sleep(500);
  }
  for (let i = 0; i < 5; i++) {
    drags.push(await rowAction(`const handle = document.querySelector('[data-row-idx="0"] .drag-handle');
      const target = document.querySelector('[data-row-idx="5"]').getBoundingClientRect();
      const from = handle.getBoundingClientRect();
      const opts = (y) => ({ bubbles: true, button: 0, pointerId: 1, clientX: from.left + 2, clientY: y });
      handle.dispatchEvent(new PointerEvent("pointerdown", opts(from.top + 2)));
      handle.dispatchEvent(new PointerEvent("pointermove", opts(target.top + target.height / 2)));
      handle.dispatchEvent(new PointerEvent("pointerup", opts(target.top + target.height / 2)));`));
    await driver.sleep(500);
  }
  const show = (label, runs) => {
    const script = median(runs.map((r) => r[0])), wall = median(runs.map((r) => r[1]));
    return `${label} ${ms(script)} script, painted ${ms(wall)} = ${frames(wall)}`;
  };
  report("row 0 of 2,000, medians of 5", `${show("delete", dels)} / ${show("insert", inss)} (aim <= 16 ms script, <= 2 frames) / ${show("drag", drags)} (aim < 2 frames)`);
});
