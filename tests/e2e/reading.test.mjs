// What a user reads and presses in the editor, in the real window at 1280×800: the name box keeps
// room for a name beside its chip in every mode, rows of every fill stay readable in the dark
// theme, row numbers past 1,000 fit their column, the find counter leaves the ribbon where it
// was, the name list near the bottom opens upward, Ctrl+P prints, and every line can be reached
// from the formula bar with the wheel and with the keys.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Key } from "selenium-webdriver";
import { launch, By, timeout } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";
import { lineRecord } from "./lib/estimates.mjs";
import { windowsNamed, xdotool } from "./lib/windows.mjs";

let driver;
const { ok, waitFor } = windowHelpers(() => driver);
let mainWindow;
before(async () => {
  driver = await launch();
  mainWindow = windowsNamed("Vornex")[0];
});
after(async () => { await driver?.quit(); });

const script = (body, ...args) => driver.executeScript(body, ...args);
const frames = () => script("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
// Real key presses into the program's window, as a user types them.
const press = (...keys) => {
  xdotool("windowfocus", "--sync", mainWindow);
  xdotool("key", "--clearmodifiers", ...keys);
};

const masks = {
  simple: { skuCost: false, calculators: false, proposal: false, governmentEngine: false },
  private: { skuCost: true, calculators: true, proposal: true, governmentEngine: false },
  government: { skuCost: true, calculators: true, proposal: true, governmentEngine: true },
};
const fills = [null, "#FEF3C7", "#DBEAFE", "#F4F4F5"];
const categories = ["work", "material", "equipment"];

async function makeEstimate(name, count, over = () => ({})) {
  const created = await ok("create_estimate", { objectName: name });
  const id = created.estimate.id;
  const lines = Array.from({ length: count }, (_, i) =>
    lineRecord(id, i, { name: `Штукатурка стен по маякам ${i + 1}`, unit: "м²", quantity: i + 1, unit_price: 450, ...over(i) }));
  await ok("save_estimate", { payload: { estimate: created.estimate, lines, footer: created.footer } });
  return id;
}

async function setMode(id, mode) {
  const data = await ok("get_estimate", { id });
  await ok("save_estimate", {
    payload: { estimate: { ...data.estimate, mode, mode_mask_json: JSON.stringify(masks[mode]) }, lines: data.lines, footer: data.footer },
  });
}

/** Opens the estimate at 1280×800 in a mode and theme, with every side panel open. */
async function openEditor(id, mode, theme = "light") {
  await driver.manage().window().setRect({ width: 1280, height: 800 });
  await setMode(id, mode);
  await script(`localStorage.setItem("kalvora.settings", JSON.stringify({ theme: arguments[0] }));
    localStorage.removeItem("kalvora.footer"); localStorage.removeItem("kalvora.tableZoom");
    document.documentElement.classList.toggle("dark", arguments[0] === "dark");
    history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`, theme);
  await script(`history.pushState(null, "", "/editor/" + arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, id);
  await waitFor("the grid", async () => (await driver.findElements(By.css('[data-row-idx="0"]'))).length > 0);
  await waitFor("the window size", async () => (await script("return innerWidth + 'x' + innerHeight")) === "1280x800");
  if (masks[mode].proposal) {
    await driver.findElement(By.xpath('//button[normalize-space()="КП"]')).click();
    await waitFor("the proposal panel", async () =>
      (await driver.findElements(By.css('[aria-label="Коммерческое предложение"]'))).length > 0);
  }
  await frames();
}

test("the name box is at least 140 px beside its chip and pencil in every mode; the amounts stay in view", async () => {
  const item = await ok("save_catalog_item", {
    item: { id: null, name: "Штукатурка", unit: "м²", default_price: 450, line_type: "full", category: "material", usage_count: 0, last_used: null, sku: null, cost_price: null },
  });
  const id = await makeEstimate("Ширина имени", 30, (i) => ({ category: categories[i % 3], catalog_item_id: i % 2 ? item.id : null, sku: "A-1", cost_price: 300 }));
  for (const mode of ["simple", "private", "government"]) {
    await openEditor(id, mode);
    const m = await script(`
      const scroller = document.querySelector(".editor-scroll").getBoundingClientRect();
      const boxes = [...document.querySelectorAll('[data-cell$="-0"] .name-cell')].map((cell) => ({
        input: Math.round(cell.querySelector("input").getBoundingClientRect().width),
        pencil: !!cell.querySelector(".grid-pencil"),
      }));
      const total = [...document.querySelectorAll(".estimate-table thead th")].find((th) => th.textContent === "Сумма").getBoundingClientRect();
      return { boxes, totalRight: total.right, viewRight: scroller.right };`);
    assert.ok(m.boxes.length >= 12 && m.boxes.some((b) => b.pencil), `${mode}: ${m.boxes.length} names`);
    const narrow = m.boxes.filter((b) => b.input < 140);
    assert.deepEqual(narrow, [], `${mode}: name boxes under 140 px`);
    assert.ok(m.totalRight <= m.viewRight + 0.5, `${mode}: the amounts end at ${m.totalRight} of ${m.viewRight}`);
  }
});

test("in the dark theme every filled row keeps readable text; row numbers past 1,000 fit the № column", async () => {
  const id = await makeEstimate("Заливки", 1205, (i) => ({ format_json: fills[i % 4] ? JSON.stringify({ fill: fills[i % 4] }) : null }));
  for (const mode of ["simple", "private"]) {
    await openEditor(id, mode, "dark");
    // The contrast of each name's text with its row's fill, as the engine draws them.
    const contrast = () => script(`
      const rgb = (text) => text.match(/[\\d.]+/g).slice(0, 3).map(Number);
      const lum = ([r, g, b]) => [r, g, b].map((c) => { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; })
        .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
      return [...document.querySelectorAll(".estimate-table tbody tr[data-row-idx]")].filter((tr) => tr.style.background).map((tr) => {
        const input = tr.querySelector('[data-cell$="-0"] input');
        const [a, b] = [lum(rgb(getComputedStyle(input).color)), lum(rgb(getComputedStyle(tr).backgroundColor))];
        return { row: tr.dataset.rowIdx, ratio: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) };
      });`);
    const filled = await contrast();
    assert.ok(filled.length >= 8, `${mode}: ${filled.length} filled rows in view`);
    assert.deepEqual(filled.filter((r) => r.ratio < 4.5), [], `${mode}: filled rows with text hard to read`);

    await script(`const s = document.querySelector(".editor-scroll"); s.scrollTop = s.scrollHeight;`);
    await waitFor("the last rows drawn", async () => (await driver.findElements(By.css('[data-row-idx="1204"]'))).length > 0);
    await frames();
    const numbers = await script(`
      return [...document.querySelectorAll(".estimate-table tbody td.grid-num")].map((td) => {
        const text = document.createRange(); text.selectNodeContents(td);
        const cell = td.getBoundingClientRect(); const drawn = text.getBoundingClientRect();
        return { text: td.textContent, inside: drawn.left >= cell.left && drawn.right <= cell.right && drawn.height < cell.height };
      });`);
    assert.ok(numbers.some((n) => n.text.endsWith("1205")), `${mode}: the last row in view`);
    assert.deepEqual(numbers.filter((n) => !n.inside).map((n) => n.text), [], `${mode}: row numbers out of their cells`);
  }
});

test("the find counter leaves the ribbon as it was; Ctrl+P opens the print panel", async () => {
  const id = await makeEstimate("Поиск и печать", 1205);
  for (const mode of ["private", "government"]) {
    await openEditor(id, mode);
    const layout = () => script(`return JSON.stringify([...document.querySelectorAll(".ribbon .ribbon-group, .ribbon-body")].map((g) => {
      const r = g.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round); }))`);
    const label = () => script(`return document.querySelector(".find-label")?.textContent ?? ""`);
    const before = await layout();
    const find = await driver.findElement(By.css('input[placeholder="Найти…"]'));
    await find.click();
    await find.sendKeys("маякам");
    await waitFor("the counter", async () => (await label()) === "1/1205");
    assert.equal(await layout(), before, `${mode}: the ribbon moved as the counter came`);
    await find.sendKeys(Key.ENTER);
    await waitFor("the next hit", async () => (await label()) === "2/1205");
    await find.sendKeys(" 7");
    await waitFor("fewer hits", async () => (await label()) === "1/111");
    assert.equal(await layout(), before, `${mode}: the ribbon moved as the counter changed`);
    await find.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await waitFor("no counter", async () => (await label()) === "");
    assert.equal(await layout(), before, `${mode}: the ribbon moved as the counter went`);
  }

  // Ctrl+P from the grid, pressed as a user does, prints like the ribbon's button.
  await driver.findElement(By.css('[data-cell="0-2"] input')).click();
  await script(`window.__printed = []; addEventListener("vornex-print-start", () => window.__printed.push(document.title));`);
  press("ctrl+p");
  const deadline = Date.now() + timeout;
  let panel = [];
  while (!(panel = [...windowsNamed("Print"), ...windowsNamed("Печать")]).length && Date.now() < deadline) await driver.sleep(100);
  assert.ok(panel.length, "no print panel after Ctrl+P");
  assert.deepEqual(await script("return window.__printed"), ["Поиск и печать"]);
  xdotool("windowfocus", "--sync", panel.at(-1));
  xdotool("key", "Escape");
  await waitFor("the print layout dropped", async () => !(await script("return !!document.querySelector('.print-table')")));
});

test("the name list of a row near the window's bottom opens upward, whole inside the window", async () => {
  for (let i = 1; i <= 5; i++) {
    await ok("save_catalog_item", {
      item: { id: null, name: `Шпаклёвка финишная ${i}`, unit: "м²", default_price: 100 * i, line_type: "full", category: "work", usage_count: 0, last_used: null, sku: null, cost_price: null },
    });
  }
  const id = await makeEstimate("Список внизу", 40);
  await openEditor(id, "simple");
  // The lowest name wholly in view, with no room under it for five entries.
  const row = await script(`
    const view = document.querySelector(".editor-scroll").getBoundingClientRect();
    const shown = [...document.querySelectorAll('[data-cell$="-0"] input')].filter((input) => {
      const r = input.getBoundingClientRect(); return r.top >= view.top + 30 && r.bottom <= view.bottom - 4;
    });
    const last = shown.at(-1);
    return last && innerHeight - last.getBoundingClientRect().bottom < 190 ? last.closest("[data-cell]").dataset.cell : null;`);
  assert.ok(row, "no row near the bottom");
  const name = await driver.findElement(By.css(`[data-cell="${row}"] input`));
  await name.click();
  await name.sendKeys(Key.chord(Key.CONTROL, "a"));
  await name.sendKeys("Шп");
  await waitFor("the list", async () => (await driver.findElements(By.css(".autocomplete-dropdown .autocomplete-item"))).length === 5);
  const placed = await script(`
    const list = document.querySelector(".autocomplete-dropdown").getBoundingClientRect();
    const input = document.querySelector('[data-cell="' + arguments[0] + '"] input').getBoundingClientRect();
    const items = [...document.querySelectorAll(".autocomplete-dropdown .autocomplete-item")].map((el) => el.getBoundingClientRect());
    return { above: list.bottom <= input.top, inside: list.top >= 0 && list.bottom <= innerHeight,
      whole: items.every((r) => r.top >= list.top - 0.5 && r.bottom <= list.bottom + 0.5) };`, row);
  assert.deepEqual(placed, { above: true, inside: true, whole: true });
  await name.sendKeys(Key.ESCAPE);
});

test("every line can be reached from the formula bar, with the wheel and with the keys", async () => {
  const id = await makeEstimate("Ссылки", 312);
  await openEditor(id, "private");
  const stored = await ok("get_estimate", { id });
  await driver.findElement(By.css('[data-cell="0-2"] input')).click();
  await waitFor("the references", async () => (await driver.findElements(By.css('[data-testid="formula-references"] button'))).length === 311);

  // The wheel over the strip, notch by notch to its end: every button is once wholly in view.
  const strip = await script(`const r = document.querySelector('[data-testid="formula-references"]').getBoundingClientRect();
    return { x: Math.round(r.left + 40), y: Math.round(r.top + r.height / 2) };`);
  xdotool("windowfocus", "--sync", mainWindow);
  xdotool("mousemove", "--window", mainWindow, String(strip.x), String(strip.y));
  await driver.sleep(200);
  xdotool("mousemove", "--window", mainWindow, String(strip.x + 1), String(strip.y));
  const shown = () => script(`const strip = document.querySelector('[data-testid="formula-references"]');
    const box = strip.getBoundingClientRect();
    return { top: strip.scrollTop, rows: [...strip.children].filter((b) => { const r = b.getBoundingClientRect(); return r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5; }).map((b) => b.textContent) };`);
  const seen = new Set((await shown()).rows);
  // Each notch is waited for until the strip has moved; one that moves nothing within a second
  // and a half found the end.
  let last = (await shown()).top;
  for (let notch = 0; notch < 200; notch++) {
    xdotool("click", "5");
    let now;
    const deadline = Date.now() + 1500;
    do now = await shown();
    while (now.top === last && Date.now() < deadline);
    now.rows.forEach((r) => seen.add(r));
    if (now.top === last) break;
    last = now.top;
  }
  const missing = Array.from({ length: 311 }, (_, i) => `строка${i + 2}`).filter((r) => !seen.has(r));
  assert.deepEqual(missing, [], "reference buttons the wheel never showed");

  // From the keyboard: to the strip's first button, End, then four to the left is row 308.
  await script(`document.querySelector('[data-testid="formula-references"] button').focus()`);
  press("End");
  press("Left", "Left", "Left", "Left");
  // xdotool returns once the keys are sent; the page takes them a moment later.
  const focused = () => script(`const b = document.activeElement; const strip = b.parentElement.getBoundingClientRect(); const r = b.getBoundingClientRect();
    return b.textContent + (r.top >= strip.top - 0.5 && r.bottom <= strip.bottom + 0.5 ? " in view" : " hidden");`);
  await waitFor("row 308 focused", async () => (await focused()) === "строка308 in view");
  press("Return");
  const reference = `line:${stored.lines[307].id}.qty`;
  await waitFor("the formula", async () => (await script(`return document.querySelector('input[placeholder="стены * 1.05"]').value`)) === reference);
  await waitFor("the stored formula and quantity", async () => {
    const line = (await ok("get_estimate", { id })).lines[0];
    return line.formula === reference && line.quantity === 308;
  });
});
