// Fast typing with the real keyboard and pointer across many cells of a long estimate, while
// autosaves and memory replies come back in between: the database must hold exactly what was
// typed where it was typed, and no other line may change. The grid draws only the rows near the
// view, so rows far down are scrolled to before they are typed into.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Key } from "selenium-webdriver";
import { launch, By, until, timeout } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";

const ROWS = 120;
const KEYSTROKES = 2000;

let driver;
const { ok } = windowHelpers(() => driver);
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

// A small deterministic generator, so a failing run can be replayed.
function generator(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s % n;
  };
}
const random = generator(Number(process.env.VORNEX_STRESS_SEED ?? 20261216));

// Keys as a crew types a number over a selected text: digits, a slip taken back with Backspace,
// at most one comma; and the number the text they leave stands for ("12," reads as 12).
function typing() {
  const keys = [];
  let text = "";
  const length = 3 + random(6);
  while (keys.length < length || !/\d/.test(text)) {
    const pick = random(10);
    if (pick < 7 || text === "") {
      const digit = String(random(10));
      keys.push(digit);
      text += digit;
    } else if (pick < 9) {
      keys.push(Key.BACK_SPACE);
      text = text.slice(0, -1);
    } else if (!text.includes(".")) {
      keys.push(",");
      text += ".";
    }
  }
  return { keys, value: Number(text) };
}

// Scrolls the grid so the row is near the middle of the view (as near as the ends allow), waits
// until the rows around it are drawn and in view (clear of the sticky header), and gives those
// rows' quantity fields.
const REVEAL = `const [row, done] = arguments;
  const scroller = document.querySelector(".editor-scroll");
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const inView = () => {
    const top = document.querySelector(".estimate-table thead").getBoundingClientRect().bottom;
    const bottom = scroller.getBoundingClientRect().top + scroller.clientTop + scroller.clientHeight;
    return [...document.querySelectorAll("[data-row-idx]")].map((tr) => {
      const r = tr.getBoundingClientRect();
      const field = tr.querySelector('[data-cell$="-2"] input');
      if (!field) return null;
      // Not under a list shown by now (one that lets presses through still hides the cell):
      // nobody aims at a cell they cannot see.
      const f = field.getBoundingClientRect();
      const under = (box) => f.left < box.right && box.left < f.right && f.top < box.bottom && box.top < f.bottom;
      if ([...document.querySelectorAll(".autocomplete-dropdown")].some((list) => under(list.getBoundingClientRect()))) return null;
      if (document.elementFromPoint(f.left + f.width / 2, f.top + f.height / 2) !== field) return null;
      // A row's height clear of both edges: Enter into the row below never scrolls the grid.
      return r.top >= top + r.height && r.bottom <= bottom - r.height ? [Number(tr.dataset.rowIdx), field] : null;
    }).filter(Boolean);
  };
  (async () => {
    for (let tries = 0; tries < 200; tries++) {
      const el = document.querySelector('[data-row-idx="' + row + '"]');
      if (el) el.scrollIntoView({ block: "center" });
      else {
        const shown = [...document.querySelectorAll("[data-row-idx]")].map((r) => Number(r.dataset.rowIdx));
        scroller.scrollTop += (shown.length && row < Math.min(...shown) ? -0.8 : 0.8) * scroller.clientHeight;
      }
      await frame();
      await frame();
      const rows = inView();
      if (el && rows.length >= 3) return rows;
    }
    throw new Error("row " + row + " never came into view");
  })().then(done, (e) => done(String(e)));`;

let estimate;
let lines;
let expected;
// What was sent, in order, for the message of a failure.
const sent = [];
let keystrokes = 0;
let typingMs = 0;

test("an estimate of 120 priced lines open in the editor", async () => {
  const created = await ok("create_estimate", { objectName: "Быстрый ввод" });
  estimate = created.estimate;
  lines = Array.from({ length: ROWS }, (_, i) => ({
    id: null, estimate_id: estimate.id, sort_order: i, line_type: "full", name: `Штукатурка стен ${i}`, unit: "м²",
    quantity: 1, unit_price: 650, fixed_total: null, catalog_item_id: null, name_bold: false, category: "work",
    format_json: null, sku: null, cost_price: null, formula: null,
  }));
  await ok("save_estimate", { payload: { estimate, lines, footer: created.footer } });
  await driver.executeScript(
    `history.pushState(null, "", "/editor/" + arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, estimate.id);
  await driver.wait(until.elementLocated(By.css('[data-cell="0-2"] input')), timeout);
  expected = lines.map((l) => ({ quantity: l.quantity, unit_price: l.unit_price }));
});

// One burst: the rows around a place in the estimate brought into view, then several edits typed
// in one sequence of pointer and key actions. An edit clicks a quantity, selects its text, types a
// number, presses Enter (the focus goes to the price, its text selected) and mostly types a price;
// sometimes it leaves the price at once for the next row's quantity, or presses Enter again (on to
// the next row's name, whose memory suggestions open 200 ms later). Now and then a pause lets the
// autosave start while the typing goes on.
test("2,000 keystrokes of quantities and prices in rows near and far, saves coming back between", async (t) => {
  let around = 0;
  let revealMs = 0, performMs = 0, pausedMs = 0;
  const started = Date.now();
  while (keystrokes < KEYSTROKES) {
    around = random(3) === 0 ? random(ROWS) : Math.min(ROWS - 1, around + random(12));
    const t0 = Date.now();
    const shown = await driver.executeAsyncScript(REVEAL, around);
    revealMs += Date.now() - t0;
    assert.ok(Array.isArray(shown), `bringing row ${around} into view: ${shown}`);
    // The rows whose next row is in view too, so Enter from the price never scrolls the grid.
    const fields = new Map(shown);
    const choices = shown.map(([row]) => row).filter((row) => row < ROWS && fields.has(row + 1));
    const actions = driver.actions();
    const burst = [];
    let count = 0;
    const pause = (ms) => {
      actions.pause(ms);
      pausedMs += ms;
    };
    let named = null;
    for (let edit = 0, edits = 2 + random(5); edit < edits; edit++) {
      let row = choices[random(choices.length)];
      // After Enter into a name, at times a moment's wait, then a click on a quantity a few rows
      // below: the name's suggestions may have opened over it by then.
      const below = named === null ? [] : choices.filter((r) => r > named && r <= named + 4);
      if (below.length && random(2) === 0) {
        pause(250);
        row = below[random(below.length)];
      }
      const quantity = typing();
      const price = random(5) === 0 ? null : typing();
      const enterAgain = price !== null && random(4) === 0;
      named = enterAgain ? row + 1 : null;
      actions.move({ origin: fields.get(row) }).press().release();
      actions.keyDown(Key.CONTROL).keyDown("a").keyUp("a").keyUp(Key.CONTROL);
      for (const key of quantity.keys) actions.sendKeys(key);
      actions.sendKeys(Key.ENTER);
      if (random(8) === 0) pause(320 + random(200));
      for (const key of price?.keys ?? []) actions.sendKeys(key);
      if (enterAgain) actions.sendKeys(Key.ENTER);
      else if (random(8) === 0) pause(320 + random(200));
      count += 2 + quantity.keys.length + (price?.keys.length ?? 0) + (enterAgain ? 1 : 0);
      burst.push({ row, quantity: quantity.value, unit_price: price?.value });
    }
    const t1 = Date.now();
    await actions.perform().catch(async (error) => {
      // Where each field of the burst is now, and what a press at its middle would reach.
      const where = await driver.executeScript(`return [...arguments].map((field) => {
        const r = field.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return { connected: field.isConnected, cell: field.closest("[data-cell]")?.dataset.cell, top: Math.round(r.top),
          hit: hit?.closest("[data-cell]")?.dataset.cell ?? hit?.className, focus: document.activeElement?.closest("[data-cell]")?.dataset.cell,
          scrollTop: document.querySelector(".editor-scroll").scrollTop, error: document.querySelector(".editor-error")?.textContent };
      })`, ...burst.map((b) => fields.get(b.row))).catch((e) => String(e));
      throw new Error(`typing stopped in the edits of rows ${burst.map((b) => b.row).join(", ")}: ${error.name} ${error.message} ${JSON.stringify(where)}`);
    });
    performMs += Date.now() - t1;
    // Only what was sent counts as typed.
    for (const { row, quantity, unit_price } of burst) {
      expected[row] = { quantity, unit_price: unit_price ?? expected[row].unit_price };
      sent.push(`${row}: ${quantity} / ${unit_price ?? "—"}`);
    }
    keystrokes += count;
  }
  typingMs = Date.now() - started;
  t.diagnostic(`${keystrokes} keystrokes in ${sent.length} edits, ${(typingMs / 1000).toFixed(1)} s: ${(keystrokes / (typingMs / 1000)).toFixed(1)} keys/s; reveal ${revealMs} ms, perform ${performMs} ms of which paused ${pausedMs} ms`);
});

test("the database holds exactly what was typed where it was typed", async () => {
  assert.ok(keystrokes >= KEYSTROKES, "the typing did not finish");
  // The autosave starts 300 ms after the last change; then every save must have ended.
  await driver.sleep(800);
  await driver.wait(async () => {
    const states = await driver.executeScript("return [...document.querySelectorAll('.save-state')].map((e) => e.textContent)");
    return states.length > 0 && states.every((s) => s === "Сохранено");
  }, timeout, "Сохранено");
  const stored = (await ok("get_estimate", { id: estimate.id })).lines
    .map(({ name, unit, quantity, unit_price }) => ({ name, unit, quantity, unit_price }));
  const typed = lines.map(({ name }, i) => ({ name, unit: "м²", ...expected[i] }));
  // Row by row, so a line lost or added shows where it happened.
  const wrong = [];
  for (let row = 0; row < Math.max(stored.length, typed.length); row++) {
    try {
      assert.deepEqual(stored[row], typed[row]);
    } catch {
      wrong.push({ row, stored: stored[row], typed: typed[row] });
    }
  }
  assert.deepEqual(wrong, [], `${wrong.length} lines differ from what was typed; edits sent, row: quantity / price:\n${sent.join("\n")}`);
});
