// The estimate editor in the real window: typing with the keyboard, memory suggestions, units,
// autosave, undo, fill-down, find, modes and printing, checked against what the database holds.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { Key } from "selenium-webdriver";
import { launch, By, until, timeout } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";
import { lineRecord } from "./lib/estimates.mjs";

let driver;
const { ok } = windowHelpers(() => driver);
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

async function openEditor(id) {
  await driver.executeScript(
    `history.pushState(null, "", "/editor/" + arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, id);
  // Asked in the page: a row found by the driver can be drawn anew before it takes hold of it.
  await driver.wait(() => driver.executeScript("return !!document.querySelector('table.estimate-table tbody tr')"), timeout);
}

const cell = (row, col) => driver.findElement(By.css(`[data-cell="${row}-${col}"] input`));
// Keys go to a cell once it has the focus (a far row is drawn first, then focused).
const typeIn = async (row, col, ...keys) => {
  await driver.wait(() => driver.executeScript(
    "return !!document.activeElement?.closest(`[data-cell='${arguments[0]}-${arguments[1]}']`)", row, col),
  timeout, `focus in ${row}-${col}`);
  await driver.switchTo().activeElement().sendKeys(...keys);
};
const saved = () =>
  driver.wait(async () => {
    const states = await driver.executeScript(
      "return [...document.querySelectorAll('.save-state')].map((e) => e.textContent)");
    return states.length > 0 && states.every((s) => s === "Сохранено");
  }, timeout, "Сохранено");
// The autosave waits 300 ms after the last change; then the save must have ended.
const settle = async () => {
  await driver.sleep(700);
  await saved();
};
async function closeWindow(titles) {
  const deadline = Date.now() + timeout;
  for (;;) {
    for (const title of titles) {
      let ids = [];
      try {
        ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" }).trim().split("\n").filter(Boolean);
      } catch {
        // No such window yet.
      }
      if (ids.length) {
        execFileSync("xdotool", ["windowfocus", "--sync", ids.at(-1)]);
        execFileSync("xdotool", ["key", "Escape"]);
        return;
      }
    }
    if (Date.now() > deadline) throw new Error(`no window ${titles.join(" or ")}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
const stored = async (id) => (await ok("get_estimate", { id })).lines;
const rowCount = () => driver.executeScript("return document.querySelectorAll('table.estimate-table tbody tr').length");

test("a whole line typed with the keyboard only is shown, saved with a catalogue link and reloaded", async () => {
  const { estimate } = await ok("create_estimate", { objectName: "Квартира" });
  await openEditor(estimate.id);
  await cell(0, 0).click();
  // Typed slowly (a loaded machine), the suggestions of the first letters open while typing and
  // Enter would take the highlighted one: they are closed first, once the last search has answered.
  await typeIn(0, 0, "Штукатурка стен");
  await driver.sleep(600);
  await typeIn(0, 0, Key.ESCAPE, Key.ENTER);
  await typeIn(0, 1, "м2", Key.ENTER);
  await typeIn(0, 2, "12,5", Key.ENTER);
  await typeIn(0, 3, "450");
  await driver.wait(async () => {
    const text = await driver.findElement(By.css('[data-cell="0-4"]')).getText();
    return text === "5 625,00";
  }, timeout, "line total 5 625,00");
  // The line goes to the memory, and gets its catalogue link, once it is left: Enter goes on to a
  // new row.
  await typeIn(0, 3, Key.ENTER);
  await settle();
  const [line] = await stored(estimate.id);
  assert.equal(line.name, "Штукатурка стен");
  assert.equal(line.unit, "м²");
  assert.equal(line.quantity, 12.5);
  assert.equal(line.unit_price, 450);
  assert.ok(line.catalog_item_id > 0, `catalogue link ${line.catalog_item_id}`);

  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.css('[data-cell="0-0"] input')), timeout);
  await driver.wait(async () => (await cell(0, 0).getAttribute("value")) === "Штукатурка стен", timeout);
  assert.equal(await cell(0, 1).getAttribute("value"), "м²");
  assert.equal(await cell(0, 2).getAttribute("value"), "12.5");
  assert.equal(await rowCount(), 2);
  assert.equal(await cell(1, 0).getAttribute("value"), "");
});

test("a remembered item is suggested after 200 ms; Tab completes the name and fills the line", async () => {
  const { estimate } = await ok("create_estimate", { objectName: "Подсказки" });
  await openEditor(estimate.id);
  await cell(0, 0).click();
  await typeIn(0, 0, "Штукатурка ст");
  const list = await driver.wait(until.elementLocated(By.css(".autocomplete-dropdown .autocomplete-item")), timeout);
  assert.match(await list.getText(), /^Штукатурка стен/);
  await typeIn(0, 0, Key.ESCAPE);
  await driver.wait(async () => (await driver.findElements(By.css(".name-completion"))).length === 1, timeout);
  await typeIn(0, 0, Key.TAB);
  await driver.wait(async () => (await cell(0, 0).getAttribute("value")) === "Штукатурка стен", timeout);
  const [item] = await ok("search_memory", { query: "Штукатурка стен" });
  assert.equal(await cell(0, 1).getAttribute("value"), "м²");
  assert.equal(await cell(0, 3).getAttribute("value"), String(item.default_price));
  await settle();
  const [line] = await stored(estimate.id);
  assert.equal(line.catalog_item_id, item.id);
});

test("undo after a save reaches the database, and so does redo", async () => {
  const { estimate } = await ok("create_estimate", { objectName: "Отмена" });
  await openEditor(estimate.id);
  await cell(0, 0).click();
  await typeIn(0, 0, "Кладка", Key.ENTER);
  await typeIn(0, 1, Key.ENTER);
  await typeIn(0, 2, "3");
  await settle();
  assert.equal((await stored(estimate.id))[0].quantity, 3);
  await driver.sleep(450);
  await typeIn(0, 2, Key.BACK_SPACE, "7");
  await settle();
  assert.equal((await stored(estimate.id))[0].quantity, 7);
  await driver.findElement(By.css('button[title="Отменить (Ctrl+Z)"]')).click();
  await settle();
  assert.equal((await stored(estimate.id))[0].quantity, 3);
  assert.equal(await cell(0, 2).getAttribute("value"), "3");
  await driver.findElement(By.css('button[title="Повторить (Ctrl+Shift+Z)"]')).click();
  await settle();
  assert.equal((await stored(estimate.id))[0].quantity, 7);
});

test("Ctrl+D fills the focused field from the row above", async () => {
  const { estimate } = await ok("create_estimate", { objectName: "Заполнение" });
  await openEditor(estimate.id);
  await cell(0, 0).click();
  await typeIn(0, 0, "Стяжка пола", Key.ENTER);
  await typeIn(0, 1, "м2", Key.ENTER);
  await typeIn(0, 2, "20", Key.ENTER);
  await typeIn(0, 3, "300", Key.ENTER);
  await typeIn(1, 0, "Заливка пола", Key.ENTER);
  await typeIn(1, 1, Key.ESCAPE);
  await cell(1, 3).click();
  await typeIn(1, 3, Key.chord(Key.CONTROL, "d"));
  await driver.wait(async () => (await cell(1, 3).getAttribute("value")) === "300", timeout);
  await settle();
  assert.equal((await stored(estimate.id))[1].unit_price, 300);
});

test("find on 2,000 lines shows 1/1 and brings the row into view", async () => {
  const { estimate, footer } = await ok("create_estimate", { objectName: "Большая" });
  const lines = Array.from({ length: 2000 }, (_, i) =>
    lineRecord(estimate.id, i, { name: `позиция ${i}`, unit_price: i }));
  await ok("save_estimate", { payload: { estimate, lines, footer } });
  await openEditor(estimate.id);
  // Only the rows near the view are in the page: the first row's name tells the estimate is there.
  await driver.wait(async () => (await cell(0, 0).getAttribute("value")) === "позиция 0", timeout);
  assert.ok((await rowCount()) < 200, "rows far from the view are not in the page");
  const find = await driver.findElement(By.css('input[placeholder="Найти…"]'));
  await find.click();
  await find.sendKeys("позиция 1999");
  const label = await driver.wait(until.elementLocated(By.css(".find-label")), timeout);
  assert.equal(await label.getText(), "1/1");
  await find.sendKeys(Key.ENTER);
  // The rows around the hit get their inputs once it is in view; the row must still be in view then.
  await driver.wait(() => driver.executeScript(`
    const row = document.querySelector('[data-row-idx="1999"]');
    if (!row.querySelector('input')) return false;
    const box = row.closest('.editor-scroll').getBoundingClientRect();
    const r = row.getBoundingClientRect();
    return row.classList.contains('row-find-hit') && r.top >= box.top && r.bottom <= box.bottom;`), timeout, "row 1999 in view");
});

test("the mode shows and hides the article and cost columns; printing titles the page and does not throw", async () => {
  const { estimate } = await ok("create_estimate", { objectName: "Режимы" });
  await openEditor(estimate.id);
  const headers = () => driver.executeScript("return [...document.querySelectorAll('.estimate-table th')].map((t) => t.textContent)");
  assert.ok(!(await headers()).includes("Артикул"));
  const choose = (value) => driver.findElement(By.css(`select[title="Режим сметы"] option[value="${value}"]`)).click();
  await choose("private");
  await driver.wait(async () => (await headers()).includes("Артикул") && (await headers()).includes("Себест."), timeout);
  await driver.wait(async () => (await driver.findElements(By.xpath("//button[text()='КП']"))).length === 1, timeout);
  await settle();
  const { estimate: stored } = await ok("get_estimate", { id: estimate.id });
  assert.equal(stored.mode, "private");
  assert.equal(stored.mode_mask_json, '{"skuCost":true,"calculators":true,"proposal":true,"governmentEngine":false}');
  await choose("simple");
  await driver.wait(async () => !(await headers()).includes("Артикул"), timeout, "article column hidden");
  assert.equal((await driver.findElements(By.xpath("//button[text()='КП']"))).length, 0);

  // The real print panel opens; it is closed again with Escape.
  const title = await driver.executeScript(`window.__printErrors = [];
    addEventListener("error", (e) => window.__printErrors.push(e.message));
    [...document.querySelectorAll("button")].find((b) => b.textContent === "Печать").click();
    return document.title;`);
  assert.equal(title, "Режимы");
  // The print layout is drawn from the lines while the panel is open, and dropped after.
  assert.ok(await driver.executeScript("return !!document.querySelector('.print-table')"), "print layout drawn");
  await closeWindow(["Print", "Печать"]);
  await driver.wait(async () => !(await driver.executeScript("return !!document.querySelector('.print-table')")),
    timeout, "print layout dropped");
  await driver.wait(async () => (await driver.executeScript("return document.title")) === "Vornex", timeout, "title back");
  assert.deepEqual(await driver.executeScript("return window.__printErrors"), []);
});

// The focus moves within the key handler: keys typed straight after Enter reach the next cell
// even while every frame takes long (a busy machine is made here by a script that holds each frame).
test("keys typed straight after Enter reach the next cell on a busy machine", async () => {
  const { estimate } = await ok("create_estimate", { objectName: "Набор вперёд" });
  await openEditor(estimate.id);
  await cell(0, 0).click();
  await driver.wait(() => driver.executeScript(
    "return !!document.activeElement?.closest(`[data-cell='0-0']`)"), timeout, "focus in the name");
  await driver.executeScript(`window.__hog = true;
    const hog = () => { if (!window.__hog) return; const t = performance.now(); while (performance.now() - t < 200); requestAnimationFrame(hog); };
    requestAnimationFrame(hog);`);
  try {
    await driver.switchTo().activeElement().sendKeys("Ыщъ проверочная", Key.ENTER, "кг");
  } finally {
    await driver.executeScript("window.__hog = false;");
  }
  await driver.wait(async () => (await cell(0, 1).getAttribute("value")) === "кг", timeout, "unit кг");
  assert.equal(await cell(0, 0).getAttribute("value"), "Ыщъ проверочная");
});

test("Enter after taking a fixed-sum suggestion goes to its fixed sum; Tab never reaches the delete button", async () => {
  await ok("save_to_global_memory", { name: "Вывоз мусора контейнером", unit: null, price: 5000, lineType: "fixed", category: "work" });
  const { estimate } = await ok("create_estimate", { objectName: "Вывоз" });
  await openEditor(estimate.id);
  await cell(0, 0).click();
  await typeIn(0, 0, "Вывоз мусора конт");
  await driver.wait(until.elementLocated(By.css(".autocomplete-dropdown .autocomplete-item")), timeout);
  await typeIn(0, 0, Key.ENTER);
  await typeIn(0, 4, Key.BACK_SPACE, "6000");
  await settle();
  const [line] = await stored(estimate.id);
  assert.equal(line.line_type, "fixed");
  assert.equal(line.fixed_total, 6000);

  // From a price, Tab, Tab, Enter: the row stays.
  await typeIn(0, 4, Key.ENTER);
  await typeIn(1, 0, "Ыщъ грунтовка");
  // As in the first test: the suggestions opened while typing are closed before Enter.
  await driver.sleep(600);
  await typeIn(1, 0, Key.ESCAPE, Key.ENTER);
  await typeIn(1, 1, Key.ESCAPE, Key.ENTER);
  await typeIn(1, 2, "2", Key.TAB);
  await typeIn(1, 3, "10", Key.TAB, Key.TAB, Key.ENTER);
  await settle();
  assert.equal(await driver.executeScript("return document.activeElement.title"), "");
  assert.deepEqual((await stored(estimate.id)).map((l) => l.name), ["Вывоз мусора контейнером", "Ыщъ грунтовка"]);
});

test("a row dragged over others and released outside every row stays where it was", async () => {
  const { estimate, footer } = await ok("create_estimate", { objectName: "Перенос" });
  const names = ["первая", "вторая", "третья", "четвёртая", "пятая"];
  await ok("save_estimate", {
    payload: { estimate, footer, lines: names.map((name, i) => lineRecord(estimate.id, i, { name, unit_price: 1 })) },
  });
  await openEditor(estimate.id);
  await driver.wait(until.elementLocated(By.css('[data-cell="4-0"] input')), timeout);
  const [handle, over, outside] = await driver.executeScript(`return [
    document.querySelector('[data-row-idx="1"] .drag-handle'), document.querySelector('[data-cell="3-0"]'),
    document.querySelector('input[placeholder="Название объекта"]'),
  ].map((e) => { const r = e.getBoundingClientRect(); return { x: Math.round(r.left + 4), y: Math.round(r.top + r.height / 2) }; })`);
  const at = (p) => ({ origin: "viewport", x: p.x, y: p.y });
  await driver.actions({ async: true }).move(at(handle)).press()
    .move(at({ x: handle.x, y: handle.y + 12 })).move(at(over)).pause(100)
    .move(at(outside)).pause(100).release().perform();
  await driver.sleep(400);
  const shown = await driver.executeScript(
    "return [...document.querySelectorAll('[data-cell$=\"-0\"] input')].map((i) => i.value).filter(Boolean)");
  assert.deepEqual(shown, names);
  assert.equal(await driver.executeScript("return String(getSelection())"), "", "no text selected by the drag");
  // Released on a row, the drag moves the line there.
  await driver.actions({ async: true }).move(at(handle)).press()
    .move(at({ x: handle.x, y: handle.y + 12 })).move(at(over)).pause(100).release().perform();
  await driver.wait(async () => (await cell(3, 0).getAttribute("value")) === "вторая", timeout, "row moved");
});

// The name column never gets squeezed: the grid scrolls sideways instead. With VORNEX_SHOTS set,
// a screenshot of each mode and zoom, light and dark, is written into that folder.
test("the name column keeps at least 160 px in every mode and at zoom 50 to 200 %", async () => {
  const { estimate, footer } = await ok("create_estimate", { objectName: "Ширина колонок" });
  const names = ["Плиточный клей для керамогранита", "Грунтовка глубокого проникновения", "Монтаж гипсокартона"];
  const lines = names.map((name, i) => lineRecord(estimate.id, i, {
    line_type: i === 2 ? "fixed" : "full", name, quantity: 2, unit_price: 350, fixed_total: i === 2 ? 900 : null,
  }));
  const modes = [
    ["simple", null],
    ["private", '{"skuCost":true,"calculators":true,"proposal":true,"governmentEngine":false}'],
    ["government", '{"skuCost":true,"calculators":true,"proposal":true,"governmentEngine":true}'],
    ["custom", '{"skuCost":true,"calculators":false,"proposal":true,"governmentEngine":false}'],
  ];
  const shots = process.env.VORNEX_SHOTS;
  const { innerWidth, innerHeight } = await driver.executeScript("return { innerWidth, innerHeight }");
  const widths = [];
  for (const [mode, mask] of modes) {
    await ok("save_estimate", { payload: { estimate: { ...estimate, mode, mode_mask_json: mask }, lines, footer } });
    for (const zoom of [50, 100, 150, 200]) {
      await driver.executeScript(`localStorage.setItem("kalvora.tableZoom", arguments[0]);
        history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`, String(zoom));
      await openEditor(estimate.id);
      // Read in the page: the rows are drawn again when the load replaces the estimate shown.
      await driver.wait(() => driver.executeScript(
        `return document.querySelector('[data-cell="0-0"] input')?.value === arguments[0]`, names[0]), timeout);
      const width = await driver.executeScript(`return document.querySelector('[data-cell="0-0"]').getBoundingClientRect().width`);
      widths.push(`${mode} ${zoom}%: ${Math.round(width)}`);
      assert.ok(width >= 159.5, `name column ${width} px in ${mode} at ${zoom} %`);
      if (shots) {
        for (const dark of [false, true]) {
          await driver.executeScript(`document.documentElement.classList.toggle("dark", arguments[0])`, dark);
          await driver.sleep(150);
          writeFileSync(`${shots}/grid-${mode}-${zoom}-${dark ? "dark" : "light"}.png`, await driver.takeScreenshot(), "base64");
        }
        await driver.executeScript(`document.documentElement.classList.remove("dark")`);
      }
    }
  }
  console.log(`# name column at ${innerWidth}×${innerHeight}: ${widths.join(", ")}`);
  await driver.executeScript(`localStorage.removeItem("kalvora.tableZoom")`);
});
