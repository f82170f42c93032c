// The grid's keys and view in the real window, with real key presses and pointer moves: the
// arrows walk the grid from the first press on, the page keys move the focus with the view, the
// view stays on the rows being worked on through undo, zoom and a new section, and a dragged row
// lands where the line drawn while dragging shows; rows drawn as text while the view scrolls look
// as they do with their fields and give a click the field clicked.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { launch, By } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";
import { lineRecord } from "./lib/estimates.mjs";
import { windowsNamed, xdotool } from "./lib/windows.mjs";

let driver;
const { ok, waitFor } = windowHelpers(() => driver);
let window;
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

const js = (body, ...args) => driver.executeScript(body, ...args);
const shot = async (name) => {
  if (process.env.VORNEX_E2E_SHOTS) writeFileSync(`${process.env.VORNEX_E2E_SHOTS}/${name}.png`, await driver.takeScreenshot(), "base64");
};

function focusWindow() {
  window ??= windowsNamed("Vornex")[0];
  xdotool("windowfocus", "--sync", window);
}
/** Real key presses, each given time to be handled as a user's would be. */
async function press(...keys) {
  focusWindow();
  for (const key of keys) {
    xdotool("key", "--clearmodifiers", key);
    await driver.sleep(120);
  }
}
/** The window's place on the screen, so page points become pointer positions. */
function windowOrigin() {
  focusWindow();
  const shell = xdotool("getwindowgeometry", "--shell", window);
  const value = (name) => Number(shell.match(new RegExp(`^${name}=(\\d+)`, "m"))[1]);
  return { x: value("X"), y: value("Y") };
}
/**
 * A real click at the middle (or the given x) of what the selector finds in the page, once it has
 * stopped moving (a view that has just scrolled to a new row settles over a few frames).
 */
async function clickOn(selector, dx = null) {
  const rect = () => js(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };`, selector);
  let box = await rect();
  await waitFor(`${selector} at rest`, async () => {
    await driver.sleep(100);
    const now = await rect();
    const still = JSON.stringify(now) === JSON.stringify(box);
    box = now;
    return still;
  });
  const at = windowOrigin();
  const x = Math.round(at.x + box.x + (dx ?? box.w / 2));
  const y = Math.round(at.y + box.y + box.h / 2);
  xdotool("mousemove", "--sync", String(x), String(y));
  xdotool("click", "1");
  await driver.sleep(150);
}

async function openEditor(id, firstName) {
  // From the list, so the editor opens afresh at the top.
  await js(`history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`);
  await waitFor("the list", () => js("return !document.querySelector('[data-cell]')"));
  await js(`history.pushState(null, "", "/editor/" + arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, id);
  await waitFor("the estimate shown", () => js(`return document.querySelector('[data-cell="0-0"] input')?.value === arguments[0]`, firstName));
}

// Which cell has the keyboard focus, and which rows are wholly or partly in the view below the header.
const where = () => js(`
  const box = document.querySelector('.editor-scroll');
  const view = box.getBoundingClientRect();
  const head = box.querySelector('thead').getBoundingClientRect().bottom;
  const shown = [...box.querySelectorAll('tbody tr[data-row-idx]')].filter((r) => {
    const b = r.getBoundingClientRect();
    return b.height > 0 && b.bottom > head + 1 && b.top < view.bottom - 1;
  }).map((r) => Number(r.dataset.rowIdx));
  const active = document.activeElement;
  const cell = active?.closest('[data-cell]');
  const b = cell?.getBoundingClientRect();
  return { cell: cell ? cell.dataset.cell : active?.tagName ?? null, first: shown[0], last: shown.at(-1),
           cellInView: !!b && b.top >= head - 1 && b.bottom <= view.bottom + 1 };`);

/** The state once the view has stopped moving: a wheel notch or an undo may still be scrolling it
 * on a busy machine, and a view read mid-way would blame the next step for the rest of the move. */
async function whereStill() {
  let last = null;
  let still = 0;
  for (let i = 0; i < 60 && still < 3; i++) {
    await driver.sleep(100);
    const now = await where();
    const top = await js("return document.querySelector('.editor-scroll').scrollTop");
    still = last && last.top === top && last.first === now.first && last.cell === now.cell ? still + 1 : 0;
    last = { ...now, top };
  }
  return last;
}

/** The state once it is as wanted, or as it is after 3 s: keys reach a busy window late. */
async function whereOnce(wanted) {
  const deadline = Date.now() + 3000;
  for (;;) {
    const now = await where();
    if (wanted(now) || Date.now() > deadline) return now;
    await driver.sleep(50);
  }
}

async function estimateOf(objectName, lines, header = {}) {
  const { estimate, footer } = await ok("create_estimate", { objectName });
  await ok("save_estimate", { payload: { estimate: { ...estimate, ...header }, footer, lines: lines.map((over, i) => lineRecord(estimate.id, i, over)) } });
  return estimate.id;
}

test("the arrows walk the grid from the first press on, in every column a user types into", async () => {
  // Names the catalogue memory knows nothing of, so no suggestion list takes the arrows.
  const id = await estimateOf("Стрелки", ["Ыщъ кладка", "Ыщъ штукатурка", "Ыщъ шпатлёвка", "Ыщъ покраска"].map((name) => ({ name, unit: "м²", quantity: 2, unit_price: 100 })));
  await openEditor(id, "Ыщъ кладка");
  const steps = [
    ["Down", "1-0"], ["Down", "2-0"], ["Down", "3-0"], ["Up", "2-0"],
    // Arriving selects the cell's text, so left and right move on at once.
    ["Right", "2-1"], ["Right", "2-2"], ["Down", "3-2"], ["Right", "3-3"], ["Up", "2-3"], ["Up", "1-3"],
    ["Left", "1-2"], ["Up", "0-2"], ["Down", "1-2"],
  ];
  const seen = [];
  for (const [key, cell] of steps) {
    await press(key);
    seen.push([key, (await whereOnce((now) => now.cell === cell)).cell]);
    if (seen.at(-1)[1] !== cell) break;
  }
  assert.deepEqual(seen, steps.slice(0, seen.length).map(([key, cell]) => [key, cell]));
  assert.equal(seen.length, steps.length);
  // Typed where the arrows left the focus, over the selected text.
  await press("7");
  await waitFor("7 stored in the second line", async () => (await ok("get_estimate", { id })).lines[1].quantity === 7);
});

test("Tab and Shift+Tab walk a row's fields past its chip and pencil; up and down walk from a unit only the focus opened", async () => {
  const item = await ok("save_to_global_memory", { name: "Ыщъ старая кладка", unit: "м²", price: 100, lineType: "full", category: "work", updatePrice: false });
  const id = await estimateOf("Табуляция", [{ name: "Ыщъ старая кладка", unit: "м²", quantity: 2, unit_price: 100, catalog_item_id: item.id }]);
  await openEditor(id, "Ыщъ старая кладка");
  await clickOn('[data-cell="0-0"] input');
  const steps = [["Tab", "0-1"], ["Down", "1-1"], ["Up", "0-1"], ["shift+Tab", "0-0"]];
  const seen = [];
  for (const [key, cell] of steps) {
    await press(key);
    seen.push([key, (await whereOnce((now) => now.cell === cell)).cell]);
  }
  assert.deepEqual(seen, steps);
  // The new line typed as a crew types it, Tab from field to field.
  await clickOn('[data-cell="1-0"] input');
  for (const text of ["Plaster walls", "m2", "20", "1500"]) {
    xdotool("type", "--delay", "20", text);
    await press("Tab");
  }
  await waitFor("the line stored as typed", async () => {
    const line = (await ok("get_estimate", { id })).lines[1];
    return line && line.name === "Plaster walls" && line.unit === "m2" && line.quantity === 20 && line.unit_price === 1500;
  });
  assert.equal(await js("return document.activeElement.getAttribute('aria-label')"), "Тип строки");
});

test("in the type select and the article field the arrows walk the grid and never change a line's type", async () => {
  const names = ["Ыщъ первая", "Ыщъ вторая", "Ыщъ третья"];
  const id = await estimateOf("Тип стрелками", names.map((name, i) => ({ name, sku: `А-${i}`, quantity: 1, unit_price: 100 })), {
    mode: "private",
    mode_mask_json: '{"skuCost":true,"calculators":true,"proposal":true,"governmentEngine":false}',
  });
  await openEditor(id, names[0]);
  // From the price, Tab to the type select, then the arrows.
  await clickOn('[data-cell="0-3"] input');
  await press("Tab");
  const focused = () => js(`const a = document.activeElement; return [a.closest('tr')?.dataset.rowIdx, a.getAttribute('aria-label') ?? a.closest('td')?.cellIndex];`);
  await waitFor("the type select focused", async () => JSON.stringify(await focused()) === '["0","Тип строки"]');
  const seen = [];
  for (const key of ["Down", "Down", "Right", "Up", "Left"]) {
    await press(key);
    seen.push(await focused());
  }
  assert.deepEqual(seen, [["1", "Тип строки"], ["2", "Тип строки"], ["2", "Тип строки"], ["1", "Тип строки"], ["1", 6]]);
  // The article field: up and down to the same field of the next row.
  await clickOn('tr[data-row-idx="2"] td:nth-child(3) input');
  await press("Up");
  assert.deepEqual(await focused(), ["1", 2]);
  await driver.sleep(600);
  assert.deepEqual((await ok("get_estimate", { id })).lines.map((l) => l.line_type), ["full", "full", "full"]);
});

test("PageDown and PageUp in a quantity move the focus a page with the view and keep it on a row in the page", async () => {
  const id = await estimateOf("Страницы", Array.from({ length: 400 }, (_, i) => ({ name: `позиция ${i}`, quantity: i, unit_price: 10 })));
  await openEditor(id, "позиция 0");
  await clickOn('[data-cell="2-2"] input');
  await waitFor("the quantity focused", async () => (await where()).cell === "2-2");
  const rows = [];
  for (const key of ["Next", "Next", "Next", "Down", "Prior", "Prior"]) {
    const was = (await where()).cell;
    await press(key);
    await whereOnce((now) => now.cell !== was);
    // The view follows within a few frames.
    await driver.sleep(150);
    const now = await where();
    rows.push(now);
    assert.match(String(now.cell), /^\d+-2$/, `after ${key}: the focus is on ${now.cell}`);
    assert.ok(now.cellInView, `after ${key}: the focused cell ${now.cell} is in view (rows ${now.first}–${now.last})`);
  }
  await shot("grid-page-keys");
  const focused = rows.map((r) => Number(r.cell.split("-")[0]));
  const page = focused[0] - 2;
  assert.ok(page >= 10, `a page is ${page} rows`);
  assert.deepEqual(focused, [2 + page, 2 + 2 * page, 2 + 3 * page, 3 + 3 * page, 3 + 2 * page, 3 + page]);
});

// One long estimate for the view tests below: 20,000 lines with a section every 25, as imported
// estimates have, whose rows are lower than the others.
let big;
const bigName = (i) => (i % 25 === 0 ? `Раздел ${i}` : `позиция ${i}`);
async function openBig() {
  if (!big) {
    big = await estimateOf("Двадцать тысяч", Array.from({ length: 20000 }, (_, i) => i % 25 === 0
      ? { name: bigName(i), line_type: "section", unit: "", quantity: null, unit_price: null }
      : { name: bigName(i), quantity: 1, unit_price: i }));
  }
  await openEditor(big, bigName(0));
}
/** Scrolls the grid as a scroll bar would, and waits for the rows there to be drawn. */
const scrollTo = async (top) => {
  await js("document.querySelector('.editor-scroll').scrollTop = arguments[0]", top);
  await waitFor(`the rows at ${top} px drawn`, async () => (await where()).first > 1000);
  await driver.sleep(300);
};

// Text goes in through the driver: xdotool types letters missing from the keyboard map (Cyrillic
// here) by remapping a key for each, which the window now and then reads before the new map.
const typeText = async (cell, text) => {
  await waitFor(`the focus in ${cell}`, async () => (await where()).cell === cell);
  await driver.switchTo().activeElement().sendKeys(text);
  await driver.sleep(150);
};
async function clickSectionButton() {
  await js(`[...document.querySelectorAll('.ribbon button')].find((b) => b.textContent.trim() === 'Раздел').dataset.test = 'section'`);
  await clickOn('.ribbon button[data-test="section"]');
}

test("undo at the end of 20,000 lines keeps the view on the rows worked on and the focus in the grid", async () => {
  await openBig();
  await scrollTo(1e9);
  await clickOn('[data-cell="19999-2"] input');
  // A quantity, then two new lines typed with Enter, then a section from the ribbon.
  await typeText("19999-2", "5");
  await press("Return", "Return");
  await typeText("20000-0", "Ыщъ новая");
  await press("Escape", "Return", "Return");
  await typeText("20000-2", "2");
  await press("Return");
  await typeText("20000-3", "3");
  await press("Return");
  await typeText("20001-0", "Ыщъ ещё");
  await press("Escape");
  await driver.sleep(500);
  await clickSectionButton();
  await waitFor("the section added", () => js(`return !!document.querySelector('[data-cell="20002-0"] input')`));
  await shot("grid-undo-section");
  // In the last line typed, which the undo takes away again.
  await clickOn('[data-cell="20001-2"] input');
  assert.equal((await where()).cell, "20001-2");
  await shot("grid-undo-before");
  // As many presses as it takes to undo it all (a catalogue link written by the memory may be a
  // step of its own); the presses past the first state change nothing. After the first, the
  // mouse wheel turns up and back down, so other rows are drawn and measured in between.
  for (let i = 0; i < 14; i++) {
    const was = await whereStill();
    await press("ctrl+z");
    await driver.sleep(300);
    const now = await whereStill();
    assert.ok(Math.abs(now.first - was.first) <= 3, `undo ${i + 1}: the view moved from row ${was.first} to ${now.first}`);
    assert.match(String(now.cell), /^\d+-\d+$/, `undo ${i + 1}: the focus left the grid (${now.cell})`);
    assert.ok(now.cellInView, `undo ${i + 1}: the focused cell ${now.cell} is out of view (rows ${now.first}–${now.last})`);
    if (i === 0) {
      for (const button of ["4", "4", "4", "5", "5", "5"]) {
        xdotool("click", button);
        await driver.sleep(150);
      }
      await driver.sleep(300);
    }
  }
  await shot("grid-undo-after");
  // Everything typed is undone: the estimate is back as it was loaded.
  await waitFor("the stored lines as loaded", async () => {
    const lines = (await ok("get_estimate", { id: big })).lines;
    return lines.length === 20000 && lines[19999].quantity === 1 && lines.every((l, i) => l.name === bigName(i));
  });
});

test("zooming from 50 % to 200 % keeps the same rows in view", async () => {
  await openBig();
  await scrollTo(300000);
  const slider = await js(`const r = document.querySelector('input[aria-label="Масштаб"]').getBoundingClientRect(); return { l: r.left, r: r.right }`);
  const zoomTo = async (percent) => {
    const share = (percent - 50) / 150;
    // A click on the slider's track sets the zoom there, as a user's would.
    await clickOn('input[aria-label="Масштаб"]', 6 + share * (slider.r - slider.l - 12));
    await waitFor(`zoom ${percent} %`, async () => (await js("return document.querySelector('.status-bar').textContent")).includes(`${percent}%`));
    await driver.sleep(500);
    return where();
  };
  const before = await where();
  const seen = [];
  const check = async (percent) => {
    const now = await where();
    seen.push(`${percent} %: rows ${now.first}–${now.last}`);
    assert.ok(Math.abs(now.first - before.first) <= 1, `at ${percent} % the view shows rows ${now.first}–${now.last}, before rows ${before.first}–${before.last}`);
  };
  await check(await zoomTo(50) && 50);
  await check(await zoomTo(200) && 200);
  // Back to 100 % with the slider's own keys, one step of 10 % after the other.
  await press(...Array(10).fill("Left"));
  await waitFor("zoom 100 %", async () => (await js("return document.querySelector('.status-bar').textContent")).includes("100%"));
  await driver.sleep(500);
  await check(100);
  console.log(`# zoom: rows ${before.first}–${before.last} at 100 %, then ${seen.join(", ")}`);
});

test("a section added from the ribbon far above the end comes into view with its heading focused to be named", async () => {
  await openBig();
  await clickOn('[data-cell="3-2"] input');
  await clickSectionButton();
  // The blank line the editor keeps at the end is row 20000; the section comes after it.
  await waitFor("the new section focused", async () => (await where()).cell === "20001-0");
  const now = await where();
  assert.ok(now.cellInView, `the section's heading in view (rows ${now.first}–${now.last})`);
  assert.equal(await js("const a = document.activeElement; return a.value.slice(a.selectionStart, a.selectionEnd)"), "Новый раздел");
  await typeText("20001-0", "Кухня");
  const stored = async () => (await ok("get_estimate", { id: big })).lines.slice(19999).map((l) => [l.line_type, l.name]);
  await waitFor("the section stored under its typed name", async () =>
    JSON.stringify(await stored()) === JSON.stringify([["full", bigName(19999)], ["section", "Кухня"]]))
    .catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify(await stored())}, shown ${JSON.stringify(await where())} «${await js("return document.activeElement.value")}»`));
});

test("a dragged row lands where the line drawn while dragging shows, down and up", async () => {
  const names = ["первая", "вторая", "третья", "четвёртая", "пятая", "шестая"];
  const id = await estimateOf("Перетаскивание", names.map((name) => ({ name, unit_price: 1 })));
  await openEditor(id, "первая");
  const order = () => js("return [...document.querySelectorAll('[data-cell$=\"-0\"] input')].map((i) => i.value).filter(Boolean)");
  const drag = async (from, over) => {
    const at = windowOrigin();
    const point = await js(`const handle = document.querySelector('[data-row-idx="${from}"] .drag-handle').getBoundingClientRect();
      const row = document.querySelector('[data-row-idx="${over}"]').getBoundingClientRect();
      return { x: handle.left + 4, y: handle.top + handle.height / 2, to: row.top + row.height / 2 };`);
    const x = String(Math.round(at.x + point.x));
    xdotool("mousemove", "--sync", x, String(Math.round(at.y + point.y)));
    xdotool("mousedown", "1");
    const steps = 8;
    for (let i = 1; i <= steps; i++) {
      xdotool("mousemove", "--sync", x, String(Math.round(at.y + point.y + ((point.to - point.y) * i) / steps)));
      await driver.sleep(40);
    }
    await driver.sleep(200);
    // Between which two lines the drawn line stands: above the drop row or below it.
    const line = await js(`const row = document.querySelector('tr.row-drop');
      const shadow = getComputedStyle(row.querySelector('td')).boxShadow;
      // The shadow's vertical offset: positive draws the line along the top, negative along the bottom.
      const below = parseFloat(shadow.replace(/rgba?[(][^)]*[)]/, "").trim().split(" ")[1]) < 0;
      const names = [...document.querySelectorAll('[data-cell$="-0"] input')].map((i) => i.value).filter(Boolean);
      const at = Number(row.dataset.rowIdx) + (below ? 1 : 0);
      return { above: names[at - 1] ?? null, below: names[at] ?? null, shadow };`);
    // No screenshot here: the driver's screenshot never returns while the mouse button is held.
    xdotool("mouseup", "1");
    await driver.sleep(400);
    return line;
  };
  for (const [from, over] of [[1, 3], [4, 1]]) {
    const moved = (await order())[from];
    const line = await drag(from, over);
    const after = await order();
    const at = after.indexOf(moved);
    assert.deepEqual([after[at - 1] ?? null, after[at + 1] ?? null], [line.above, line.below],
      `row ${from + 1} dragged over row ${over + 1}: the line stood between ${line.above} and ${line.below} (${line.shadow}); the row landed in ${after.join(", ")}`);
  }
  await waitFor("the order stored", async () =>
    JSON.stringify((await ok("get_estimate", { id })).lines.map((l) => l.name)) === JSON.stringify(await order()));
});

test("rows drawn while the view scrolls look as with their fields; a click on one while it moves types into that line", async () => {
  const kinds = ["full", "full", "section", "fixed", "quantity_only", "full", "full", "full"];
  const lines = Array.from({ length: 400 }, (_, i) => {
    const type = kinds[i % kinds.length];
    return {
      line_type: type, category: ["work", "material", "equipment"][i % 3], name_bold: i % 11 === 0,
      name: i % 9 === 5 ? "" : i % 7 === 1 ? `Очень длинное наименование работы ${i} с описанием материала и способа монтажа` : `Ыщъ позиция ${i}`,
      unit: i % 5 === 2 ? "" : "м²", quantity: i % 6 === 3 ? null : i % 4 === 0 ? 1234.5 : 2,
      unit_price: i % 10 === 4 ? null : 1500.25 + i, fixed_total: type === "fixed" ? 99999.99 : null,
    };
  });
  const id = await estimateOf("Прокрутка", lines);
  await openEditor(id, "Ыщъ позиция 0");
  // Lines without a name are not stored: the stored lines are found by their names.
  const stored = async (name) => (await ok("get_estimate", { id })).lines.find((l) => l.name === name);
  // The first save remembers the lines in the catalogue, which gives each its pencil: done before
  // the rows are pictured, so both pictures show the same lines.
  await clickOn('[data-cell="0-2"] input');
  await press("5");
  await waitFor("the lines remembered", async () => (await stored("Ыщъ позиция 205"))?.catalog_item_id > 0);
  await waitFor("the pencils drawn", () => js(`return !!document.querySelector('tr[data-row-idx="6"] .grid-pencil')`));
  // Far down, and the view kept moving (scroll events without a move), so the rows stay text.
  await js(`const box = document.querySelector(".editor-scroll");
    box.scrollTop = 200 * document.querySelector(".editor-scroll tr[data-row-idx]").getBoundingClientRect().height;
    window.keepScrolling = setInterval(() => box.dispatchEvent(new Event("scroll")), 30);`);
  try {
    await waitFor("rows drawn as text", () => js(`return !!document.querySelector(".editor-scroll .cell-plain")`));
    // The pointer away from the grid, so no row is drawn hovered.
    const at = windowOrigin();
    xdotool("mousemove", "--sync", String(at.x + 5), String(at.y + 5));
    // The rows wholly in view, drawn as text: of every kind (a long bold name, a section, a fixed
    // sum, no price, an empty name, no unit).
    const inView = await js(`const box = document.querySelector(".editor-scroll").getBoundingClientRect();
      const head = document.querySelector(".editor-scroll thead").getBoundingClientRect().bottom;
      return [...document.querySelectorAll(".editor-scroll tbody tr[data-row-idx]")].filter((r) => {
        const b = r.getBoundingClientRect();
        return r.querySelector(".cell-plain") && b.top >= head && b.bottom <= box.bottom;
      }).map((r) => Number(r.dataset.rowIdx));`);
    assert.ok(inView.length >= 10, `rows in view drawn as text: ${inView}`);
    const named = (row) => lines[row].line_type === "full" && lines[row].name.startsWith("Ыщъ");
    const clicked = inView.find((row, i) => i >= inView.length / 2 && named(row));
    const renamed = inView.find((row) => row < clicked - 1 && named(row));
    const rows = inView.filter((row) => row !== clicked && row !== renamed);
    // Each row's cells but the last, the delete button's, under the scrollbar drawn over the
    // rows' right edge, which moves a pixel as rows far off are measured.
    const picture = async () => {
      const shots = {};
      for (const row of rows) {
        const cells = await driver.findElements(By.css(`tr[data-row-idx="${row}"] > td:not(:last-child)`));
        shots[row] = (await Promise.all(cells.map((cell) => cell.takeScreenshot()))).join(" ");
      }
      return shots;
    };
    const plain = await picture();
    await clickOn(`[data-cell="${clicked}-2"] .cell-plain`);
    await press("7");
    await waitFor("7 stored in the line clicked", async () => (await stored(lines[clicked].name)).quantity === 7);
    assert.equal((await stored("Ыщъ позиция 0")).quantity, 5);
    // A click in the middle of a name still drawn as text puts the caret there, as in the field.
    const name = lines[renamed].name;
    assert.ok(await js(`return !!document.querySelector('[data-cell="${renamed}-0"] .cell-plain')`));
    await clickOn(`[data-cell="${renamed}-0"] .cell-plain-text`, 30);
    await press("q");
    const typed = await js(`return document.querySelector('[data-cell="${renamed}-0"] input').value`);
    assert.ok(typed !== name + "q" && typed.replace("q", "") === name, `the name typed into: ${typed}`);
    await js("clearInterval(window.keepScrolling)");
    await waitFor("every row with its fields", () => js(`return !document.querySelector('.editor-scroll .cell-plain')`));
    const full = await picture();
    const differ = rows.filter((row) => plain[row] !== full[row]);
    if (differ.length && process.env.VORNEX_E2E_SHOTS)
      for (const row of differ)
        plain[row].split(" ").forEach((shot, cell) => {
          if (shot === full[row].split(" ")[cell]) return;
          writeFileSync(`${process.env.VORNEX_E2E_SHOTS}/row-${row}-${cell}-text.png`, shot, "base64");
          writeFileSync(`${process.env.VORNEX_E2E_SHOTS}/row-${row}-${cell}-fields.png`, full[row].split(" ")[cell], "base64");
        });
    assert.deepEqual(differ, [], "rows drawn as text look other than with their fields");
    assert.equal(await js(`return document.querySelector('[data-cell="${clicked}-2"] input').value`), "7");
  } finally {
    await js("clearInterval(window.keepScrolling)");
  }
});
