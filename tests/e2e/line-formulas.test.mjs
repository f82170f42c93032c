// Line formulas in the real window: the calculators feed a line's quantity, other lines follow
// it, and references between lines survive saving, reloading and duplicating the estimate.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Key } from "selenium-webdriver";
import { launch, By } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";
import { lineRecord } from "./lib/estimates.mjs";

let driver;
const { ok, waitFor } = windowHelpers(() => driver);
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

function line(estimateId, sortOrder, name, quantity, formula = null) {
  return lineRecord(estimateId, sortOrder, { name, unit: "м2", quantity, unit_price: 100, formula });
}

test("a duplicated estimate's formula refers to the copy of its line", async () => {
  const created = await ok("create_estimate", { objectName: "Формулы" });
  const id = created.estimate.id;
  const first = await ok("save_estimate", {
    payload: { estimate: created.estimate, lines: [line(id, 0, "Штукатурка", 10), line(id, 1, "Грунтовка", 0)], footer: created.footer },
  });
  const [a, b] = first.lines;
  const second = await ok("save_estimate", {
    payload: { estimate: first.estimate, lines: [a, { ...b, formula: `line:${a.id}.qty * 2` }], footer: first.footer },
  });
  assert.deepEqual(second.lines.map((l) => [l.id, l.formula]), [[a.id, null], [b.id, `line:${a.id}.qty * 2`]]);

  const copy = await ok("duplicate_estimate", { id });
  const [copyA, copyB] = copy.lines;
  assert.notEqual(copyA.id, a.id);
  assert.equal(copyB.formula, `line:${copyA.id}.qty * 2`);
  const reread = await ok("get_estimate", { id: copy.estimate.id });
  assert.equal(reread.lines[1].formula, `line:${reread.lines[0].id}.qty * 2`);
});

// --- in the editor -------------------------------------------------------------------------

const cell = (row, col) => `[data-cell="${row}-${col}"] input`;
const value = (selector) => driver.executeScript(`return document.querySelector(arguments[0])?.value ?? null`, selector);
const chipsText = () =>
  driver.executeScript(`return [...document.querySelectorAll('[data-testid="formula-chips"] .formula-chip')].map((c) => c.textContent).join(" ")`);

async function openEditor(id) {
  await driver.executeScript(`history.pushState(null, "", "/editor/" + arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, id);
  await waitFor("the grid", async () => (await driver.findElements(By.css(cell(0, 0)))).length > 0);
}

/** Replaces a field's text the way a user does: select all, type. */
// The grid scrolls sideways when its columns do not fit beside the panels: a cell is brought into
// view before it is clicked.
const inView = (field) => driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' })", field);

async function typeInto(selector, text) {
  const field = await driver.findElement(By.css(selector));
  await inView(field);
  await field.click();
  await field.sendKeys(Key.chord(Key.CONTROL, "a"));
  await field.sendKeys(text);
}

const byLabel = (label) => `[aria-label="${label}"]`;
const focusRow = async (row) => {
  const field = await driver.findElement(By.css(cell(row, 2)));
  await inView(field);
  await field.click();
};
const referenceButton = (row) => driver.findElements(By.xpath(`//button[normalize-space()="строка${row}"]`));

/** Waits until the autosave stored what the page shows (the status shows "Сохранено" again). */
async function settled(id, check) {
  await waitFor("the stored estimate", async () => check(await ok("get_estimate", { id })));
  await waitFor("the save state", async () =>
    (await driver.executeScript(`return document.querySelector(".save-state")?.textContent`)) === "Сохранено");
}

test("the room calculator feeds a line, a second line follows it, and both follow the height", async () => {
  const created = await ok("create_estimate", { objectName: "Комната" });
  const id = created.estimate.id;
  await openEditor(id);
  await driver.findElement(By.xpath('//select[@aria-label="Режим сметы"]/option[normalize-space()="Частный"]')).click();
  await waitFor("the calculators", async () => (await driver.findElements(By.css(byLabel("Длина L")))).length > 0);

  await typeInto(byLabel("Длина L"), "4");
  await typeInto(byLabel("Ширина W"), "3");
  await typeInto(byLabel("Высота H"), "2.5");
  await driver.findElement(By.css(byLabel("Двери (ш × в × шт): добавить"))).click();
  await typeInto(byLabel("Двери (ш × в × шт) 1: ширина"), "0.8");
  await typeInto(byLabel("Двери (ш × в × шт) 1: высота"), "2");

  // Formulas work on stored lines: name two, and wait until the save gave them their ids.
  await typeInto(cell(0, 0), "Штукатурка стен");
  await driver.findElement(By.xpath('//button[normalize-space()="+ Добавить позицию"]')).click();
  // The grid moves the focus into the new row a frame or two later; type once it is there.
  await waitFor("the new row focused", () =>
    driver.executeScript(`return document.activeElement === document.querySelector(arguments[0])`, cell(1, 0)));
  await typeInto(cell(1, 0), "Грунтовка");
  await focusRow(0);
  await waitFor("a reference button for row 2", async () => (await referenceButton(2)).length === 1);

  await typeInto('input[placeholder="стены * 1.05"]', "стены * 1.05");
  await waitFor("35.07 in row 1", async () => (await value(cell(0, 2))) === "35.07");

  await focusRow(1);
  await (await referenceButton(1))[0].click();
  await waitFor("row 2 follows row 1", async () => (await value(cell(1, 2))) === "35.07");
  assert.equal(await chipsText(), "строка1.колво");

  await typeInto(byLabel("Высота H"), "3");
  await waitFor("both rows follow the height", async () =>
    (await value(cell(0, 2))) === "42.42" && (await value(cell(1, 2))) === "42.42");

  await settled(id, (data) => data.lines.length === 2 && data.lines[1].quantity === 42.42 && /^line:\d+\.qty$/.test(data.lines[1].formula ?? ""));
  // The marker goes with the old page, so the checks below read the reloaded one.
  await driver.executeScript("window.e2eOldPage = true; location.reload()");
  await waitFor("the grid after the reload", async () =>
    !(await driver.executeScript("return window.e2eOldPage === true")) && (await value(cell(1, 2))) === "42.42");
  await focusRow(1);
  await waitFor("the chip after the reload", async () => (await chipsText()) === "строка1.колво");
});

test("a formula naming another line still works in a duplicate of the estimate", async () => {
  const list = await ok("list_estimates", {});
  const original = list.find((e) => e.object_name === "Комната");
  // A copy is a new object to be measured: its quantities start at 0, its parameters stay.
  const copy = await ok("duplicate_estimate", { id: original.id });
  await openEditor(copy.estimate.id);
  await waitFor("the copied lines", async () => (await value(cell(1, 2))) === "0");
  await focusRow(1);
  await waitFor("the copy's chip", async () => (await chipsText()) === "строка1.колво");
  await typeInto(byLabel("Высота H"), "2.5");
  await waitFor("row 2 of the copy follows row 1", async () =>
    (await value(cell(0, 2))) === "35.07" && (await value(cell(1, 2))) === "35.07");
  await settled(copy.estimate.id, (data) => data.lines[1].quantity === 35.07);
  // The original keeps its own figures.
  const kept = await ok("get_estimate", { id: original.id });
  assert.deepEqual(kept.lines.map((l) => l.quantity), [42.42, 42.42]);
});
