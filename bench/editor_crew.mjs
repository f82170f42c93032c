// What a crew does with an estimate besides typing in the grid, at 20 and at 20,000 lines (run by
// bench/editor.sh through the end-to-end harness): the modes and the formula bar with its row
// references, the calculators and totals panels, the proposal panel, the estimates list (its
// totals, "Новый объект", deleting), exports and imports through the bridge, an autosave after one
// edit, undo and redo, find with many hits. Each action is timed in the page's clock from the
// event to the second animation frame after it (painted), with the longest frame in the second
// after; the two sizes are printed side by side with their ratio.
import { test, before, after } from "node:test";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launch, callOk } from "../tests/e2e/lib/app.mjs";
import { estimateWith, keystrokes, lineRows, median, ms, openEditor, ratio, report } from "./window_lib.mjs";

let driver;
const files = mkdtempSync(join(tmpdir(), "vornex-crew-"));
before(async () => {
  driver = await launch();
  await driver.manage().setTimeouts({ script: 120_000 });
});
after(async () => {
  await driver?.quit();
  rmSync(files, { recursive: true, force: true });
});

const SIZES = [20, 20000];
const ids = {};
const estimate = async (n) => (ids[n] ??= await estimateWith(driver, (eid) => lineRows(eid, n, (i) => `позиция ${i}`)));
const fig = {};
const put = (scene, n, value) => ((fig[scene] ??= {})[n] = value);

/**
 * Runs `script` in the page (it may return a promise); gives the script's own time, the time to
 * the second animation frame after it, and the longest frame in the `watchMs` after.
 */
const act = (script, watchMs = 1000) =>
  driver.executeAsyncScript(`const [watchMs, done] = arguments;
    const gaps = []; let last = performance.now(); let on = true;
    const t0 = performance.now();
    Promise.resolve((async () => { ${script} })()).then(() => {
      const sync = performance.now() - t0;
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const painted = performance.now() - t0;
        last = performance.now();
        const tick = (now) => { if (!on) return; gaps.push(now - last); last = now; requestAnimationFrame(tick); };
        requestAnimationFrame(tick);
        setTimeout(() => { on = false; done({ sync, painted, longest: Math.max(0, ...gaps) }); }, watchMs);
      }));
    }, (e) => done({ error: String(e) }));`, watchMs);

async function runs(scene, n, count, script, between = "") {
  const out = [];
  for (let i = 0; i < count; i++) {
    if (between) await driver.executeScript(between);
    await driver.sleep(150);
    const r = await act(script.replaceAll("$I", String(i)));
    if (r.error) throw new Error(`${scene}: ${r.error}`);
    out.push(r);
  }
  put(scene, n, {
    painted: median(out.map((r) => r.painted)),
    sync: median(out.map((r) => r.sync)),
    longest: Math.max(...out.map((r) => r.longest)),
  });
}

// Page helpers: React's value setter, the mode select, a button by its text.
const PAGE = `
  window.__set = (el, value) => {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  };
  window.__mode = (mode) => window.__set(document.querySelector('select[title="Режим сметы"]'), mode);
  window.__button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  window.__saved = () => new Promise((resolve) => {
    const state = () => document.querySelector(".status-bar .save-state").textContent;
    const wait = () => (state() === "Сохранено" ? resolve() : setTimeout(wait, 20));
    setTimeout(wait, 350);
  });`;

async function openAt(n) {
  await openEditor(driver, await estimate(n));
  await driver.sleep(800);
  await driver.executeScript(PAGE);
}

// The formula bar's row references are one button per line: 2,000 lines as well, to show the growth.
for (const n of [20, 2000, 20000]) {
  test(`modes, formula bar and panels at ${n} lines`, async () => {
    await openAt(n);
    // Switching modes: to "Частный" (the formula bar and the calculators come), back, to "Государственный".
    await runs("mode: Простой → Частный", n, 3, `__mode("private")`, `__mode("simple")`);
    await runs("mode: Частный → Государственный", n, 3, `__mode("government")`, `__mode("private")`);
    await runs("mode: Государственный → Простой", n, 3, `__mode("simple")`, `__mode("government")`);

    for (const mode of ["private", "government"]) {
      const label = mode === "private" ? "Частный" : "Государственный";
      await driver.executeScript(`__mode("${mode}")`);
      await driver.sleep(1500);
      const keys = Array.from({ length: 15 }, (_, i) => String(2 + (i % 9)));
      put(`${label}: keystroke in a quantity, p95`, n, { painted: (await keystrokes(driver, '[data-cell="10-2"] input', keys)).wall });
      await driver.sleep(1000);
      // Moving to another row: the formula bar's references change with the focused line.
      await runs(`${label}: focus another row's quantity`, n, 4, `document.querySelector('[data-cell="' + (3 + $I) + '-2"] input').focus()`);
      if (mode !== "private") continue;
      const bar = `document.querySelector('[aria-label="Формула строки"] input')`;
      const formula = ["2", "2*", "2*3", "2*3+", "2*3+1", "2*3+1.", "2*3+1.5"];
      await driver.executeScript(`document.querySelector('[data-cell="8-2"] input').focus()`);
      await driver.sleep(300);
      put(`${label}: keystroke in the formula bar, p95`, n, { painted: (await keystrokes(driver, `[aria-label="Формула строки"] input`, formula)).wall });
      await driver.sleep(1000);
      await runs(`${label}: a "строкаN" reference button`, n, 3,
        `document.querySelector('[data-testid="formula-references"] button:nth-child(' + (2 + $I) + ')').click()`);
      await driver.executeScript(`__set(${bar}, "")`);
      await driver.sleep(1000);
      await runs(`${label}: a calculator field ("Длина L")`, n, 3, `__set(document.querySelector('input[aria-label="Длина L"]'), String(4 + $I))`);
      // The totals panel: "Доставка" switched on or off.
      await runs(`${label}: the totals panel's "Доставка" switch`, n, 4, `document.querySelectorAll('.totals-panel input[type="checkbox"]')[1].click()`);
      // The proposal panel: opening it, adding a stage, typing a stage's title.
      await runs(`${label}: open the proposal panel ("КП")`, n, 3, `__button("КП").click()`, `__button("Закрыть")?.click()`);
      await runs(`${label}: proposal "Добавить этап"`, n, 3, `__button("Добавить этап").click()`);
      await runs(`${label}: proposal stage title typed`, n, 3, `__set(document.querySelector('input[aria-label="Этап"]'), "Аванс " + $I)`);
      await driver.executeScript(`__button("Закрыть")?.click()`);
      await driver.sleep(500);
    }
    await driver.executeScript(`__mode("simple")`);
    await driver.sleep(1500);
  });
}

for (const n of SIZES) {
  test(`autosave, undo and redo, find at ${n} lines`, async () => {
    await openAt(n);
    await runs("autosave after one edit (to \"Сохранено\")", n, 3, `
      __set(document.querySelector('[data-cell="4-2"] input'), String(5 + $I));
      await __saved();`);
    await runs("undo (button)", n, 3, `document.querySelector('button[title="Отменить (Ctrl+Z)"]').click()`,
      `__set(document.querySelector('[data-cell="5-2"] input'), String(Math.random() * 100 | 0))`);
    await runs("redo (button)", n, 3, `document.querySelector('button[title="Повторить (Ctrl+Shift+Z)"]').click()`,
      `document.querySelector('button[title="Отменить (Ctrl+Z)"]').click()`);
    await driver.sleep(800);
    // Find: every line's name holds "позиция", so every line is a hit.
    const keys = ["п", "по", "поз", "пози", "позиц", "позици", "позиция"];
    put("find: keystroke, every line a hit, p95", n, { painted: (await keystrokes(driver, 'input[placeholder="Найти…"]', keys, 60)).wall });
    await runs("find: next hit (Enter)", n, 3, `document.querySelector('input[placeholder="Найти…"]').dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }))`);
    await driver.executeScript(`__set(document.querySelector('input[placeholder="Найти…"]'), "")`);
    await driver.sleep(500);
  });
}

for (const n of SIZES) {
  test(`the estimates list, a copy for a new object, deleting, at ${n} lines`, async () => {
    await openAt(n);
    const id = ids[n];
    // To the list: until its row of this estimate shows its total.
    await runs("estimates list opened (its totals shown)", n, 3, `
      history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));
      await new Promise((resolve) => { const w = () => document.querySelector('[data-estimate-id="${id}"]') ? resolve() : setTimeout(w, 5); w(); });`,
      `history.pushState(null, "", "/editor/${id}"); dispatchEvent(new PopStateEvent("popstate"));`);
    await driver.executeScript(PAGE);
    // A new estimate from the default template, made from the list that holds this one.
    await runs(`"+ Новая смета" (the default template) to its editor shown`, n, 2, `
      __button("+ Новая смета").click();
      await new Promise((resolve) => { const w = () => /\\/editor\\/\\d+$/.test(location.pathname) && document.querySelector('[data-cell="0-0"] input') ? resolve() : setTimeout(w, 5); w(); });`,
      `history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`);
    await driver.executeScript(`history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`);
    await driver.sleep(800);
    const copies = [];
    await runs(`"Новый объект" to the copy's editor shown`, n, 2, `
      const row = document.querySelector('[data-estimate-id="${id}"]');
      [...row.querySelectorAll("button")].find((b) => b.textContent === "Новый объект").click();
      await new Promise((resolve) => { const w = () => /\\/editor\\/\\d+$/.test(location.pathname) && document.querySelector('[data-cell="0-0"] input') ? resolve() : setTimeout(w, 5); w(); });
      window.__copies = [...(window.__copies ?? []), Number(location.pathname.split("/").pop())];`,
      `history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`);
    copies.push(...(await driver.executeScript("return window.__copies")));
    await driver.executeScript(`history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`);
    await driver.sleep(800);
    // Deleting a copy as the list does it (the confirmation is the host's dialog): the command and the reload.
    await runs("delete a copy and the list reloaded", n, copies.length, `
      const ids = ${JSON.stringify(copies)};
      await window.vornexHost.invoke("delete_estimate", { id: ids[$I] });
      await window.vornexHost.invoke("list_estimates", {});`);
  });
}

for (const n of SIZES) {
  test(`exports and imports at ${n} lines`, async () => {
    const id = await estimate(n);
    const timed = async (scene, name, args) => {
      const times = [];
      for (let i = 0; i < 2; i++) {
        const t0 = Date.now();
        await callOk(driver, name, args);
        times.push(Date.now() - t0);
      }
      put(scene, n, { painted: median(times) });
    };
    const path = (ext) => join(files, `e${n}.${ext}`);
    await timed("export XLSX", "export_estimate_xlsx", { id, path: path("xlsx") });
    await timed("export CSV", "export_estimate_csv", { id, path: path("csv") });
    await timed("export PDF", "export_estimate_pdf", { id, path: path("pdf"), printFont: null });
    await timed("export .vrnx", "export_estimate_vrnx", { id, path: path("vrnx") });
    await timed("import our XLSX", "import_estimate_xlsx", { path: path("xlsx") });
    await timed("import .vrnx", "import_estimate_vrnx", { path: path("vrnx") });
  });
}

test("the sizes side by side", () => {
  for (const [scene, by] of Object.entries(fig)) {
    const sizes = Object.keys(by).map(Number).sort((a, b) => a - b);
    if (sizes.length < 2) continue;
    const all = (pick) => sizes.map((n) => ms(pick(by[n]))).join(" / ");
    const [small, big] = [by[sizes[0]], by[sizes.at(-1)]];
    const extra =
      small.longest === undefined ? "" : `; script ${all((f) => f.sync)}; longest frame in 1 s after ${all((f) => f.longest)}`;
    report(`${scene}, ${sizes.join(" / ")} lines`, `${all((f) => f.painted)} = ${ratio(big.painted, small.painted)}${extra}`);
  }
});
