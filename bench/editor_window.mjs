// Editor timings in the real window (run by bench/editor.sh through the end-to-end harness):
// autosave with a 5,000-item catalogue, undo on 1,000 lines, typing, opening and row actions on
// 2,000 lines. Each figure is printed as "# bench <name>: ..." with its aim.
import { test, before, after } from "node:test";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { launch, call, By, until, timeout } from "../tests/e2e/lib/app.mjs";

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
const ok = async (name, args) => {
  const reply = await call(driver, name, args);
  if (!("ok" in reply)) throw new Error(`${name}: ${JSON.stringify(reply)}`);
  return reply.ok;
};
const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const median = (values) => pct(values, 50);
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

async function openEditor(id, rows) {
  await driver.executeScript(`history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`);
  await driver.sleep(200);
  // Until every row and the totals are on screen, from the route change, in the page's clock.
  return driver.executeAsyncScript(`const [id, rows, done] = arguments;
    const t0 = performance.now();
    history.pushState(null, "", "/editor/" + id); dispatchEvent(new PopStateEvent("popstate"));
    const check = () => {
      const shown = document.querySelectorAll("table.estimate-table tbody tr").length === rows
        && document.querySelector(".totals-panel");
      if (!shown) return setTimeout(check, 0);
      const inDom = performance.now() - t0;
      requestAnimationFrame(() => requestAnimationFrame(() => done([inDom, performance.now() - t0])));
    };
    check();`, id, rows);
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

test("autosave with a 5,000-item catalogue", async () => {
  const count = (await ok("list_catalog", { query: null })).length;

  const fresh = await estimateWith((id) => lineRows(id, 300, (i) => `Новая позиция ${i}`));
  await openEditor(fresh, 301);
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

test("undo on 1,000 lines", async () => {
  const id = await estimateWith((eid) => lineRows(eid, 1000, (i) => `позиция ${i}`));
  await openEditor(id, 1001);
  const times = [];
  for (let i = 0; i < 7; i++) {
    await driver.executeScript(TYPE + `window.__benchType('[data-cell="5-2"] input', "${i + 2}");`);
    await driver.sleep(450);
    times.push(await driver.executeAsyncScript(`const done = arguments[0];
      const button = document.querySelector('button[title="Отменить (Ctrl+Z)"]');
      const t0 = performance.now();
      button.click();
      const script = performance.now() - t0;
      requestAnimationFrame(() => done([script, performance.now() - t0]));`));
    await driver.sleep(400);
  }
  report("undo, 1,000 lines", `script median ${ms(median(times.map((t) => t[0])))}, to the next frame median ${ms(median(times.map((t) => t[1])))} (aim < 50 ms)`);
});

test("2,000 lines: opening, typing in row 1,000, delete, insert and drag at row 0", async () => {
  const id = await estimateWith((eid) => lineRows(eid, 2000, (i) => `позиция ${i}`));
  const opens = [];
  for (let i = 0; i < 3; i++) opens.push(await openEditor(id, 2001));
  report("open the editor on 2,000 lines", `painted median ${ms(median(opens.map((t) => t[1])))} of ${opens.map((t) => t[1].toFixed(0)).join(", ")}; rows in the page after ${opens.map((t) => t[0].toFixed(0)).join(", ")} ms (aim < 1.5 s)`);

  // Row 1,000 brought into view first: rows get their inputs near the view.
  await driver.executeScript(`document.querySelector('[data-row-idx="1000"]').scrollIntoView({ block: "center" });`);
  await driver.wait(() => driver.executeScript(`return !!document.querySelector('[data-cell="1000-2"] input')`), timeout);
  const keys = await driver.executeAsyncScript(`const done = arguments[0];
    const input = document.querySelector('[data-cell="1000-2"] input');
    const total = () => document.querySelector(".totals-panel").textContent;
    input.focus();
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const script = [], wall = [];
    let i = 0;
    const step = () => { try { stepOnce(); } catch (e) { done({ script, wall, error: String(e && e.stack || e) }); } };
    const stepOnce = () => {
      if (i === 60) return done({ script, wall });
      const before = total();
      const t0 = performance.now();
      set.call(input, String(2 + (i % 9)));
      input.dispatchEvent(new Event("input", { bubbles: true }));
      script.push(performance.now() - t0);
      requestAnimationFrame(() => requestAnimationFrame(() => {
        // Only keys that changed the totals count (the first one may type the value already there).
        if (total() !== before) wall.push(performance.now() - t0); else script.pop();
        i += 1;
        setTimeout(step, 20);
      }));
    };
    step();`);
  if (keys.error) throw new Error(keys.error);
  report("keystroke in row 1,000 to painted totals", `script p95 ${ms(pct(keys.script, 95))}, wall p95 ${ms(pct(keys.wall, 95))} over ${keys.wall.length} keys (aim script < 16 ms, wall <= 50 ms)`);
  await driver.sleep(800);

  const rowAction = (script) => driver.executeAsyncScript(`const done = arguments[0];
    const t0 = performance.now();
    ${script}
    const sync = performance.now() - t0;
    requestAnimationFrame(() => done([sync, performance.now() - t0]));`);
  const del = await rowAction(`document.querySelector('[data-row-idx="0"] button[title="Удалить строку"]').click();`);
  await driver.sleep(500);
  const ins = await rowAction(`document.querySelector('[data-row-idx="0"]').dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 300, clientY: 200 }));
    [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent === "Вставить выше").click();`);
  await driver.sleep(500);
  const drag = await rowAction(`const handle = document.querySelector('[data-row-idx="0"] .drag-handle');
    const target = document.querySelector('[data-row-idx="5"]').getBoundingClientRect();
    const from = handle.getBoundingClientRect();
    const opts = (y) => ({ bubbles: true, button: 0, pointerId: 1, clientX: from.left + 2, clientY: y });
    handle.dispatchEvent(new PointerEvent("pointerdown", opts(from.top + 2)));
    handle.dispatchEvent(new PointerEvent("pointermove", opts(target.top + target.height / 2)));
    handle.dispatchEvent(new PointerEvent("pointerup", opts(target.top + target.height / 2)));`);
  const moved = await driver.executeScript(`return document.querySelector('[data-row-idx="5"] [data-cell="5-0"] input').value`);
  report("row 0 of 2,000: delete / insert / drag", `${[del, ins, drag].map(([s, w]) => `${ms(s)} script, ${ms(w)} to frame`).join(" / ")} (aim < 150 ms; dragged row now 6th: ${moved})`);
});
