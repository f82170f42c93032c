// Helpers of the editor's window benches: estimates made through the bridge, the editor opened
// by route, keys typed as React sees them, frames watched in the page's own clock.
import { callOk } from "../tests/e2e/lib/app.mjs";

export const report = (name, text) => console.log(`bench ${name}: ${text}`);

export const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
export const median = (values) => pct(values, 50);
export const ms = (n) => `${n.toFixed(1)} ms`;
// A frame at 60 Hz; "painted" is the second animation frame after the change.
export const FRAME = 1000 / 60;
export const frames = (wall) => `${(wall / FRAME).toFixed(1)} frames`;
export const ratio = (a, b) => `${(a / b).toFixed(2)}×`;

export function lineRows(estimateId, count, name, linked = []) {
  return Array.from({ length: count }, (_, i) => ({
    id: null, estimate_id: estimateId, sort_order: i, line_type: "full", name: name(i), unit: "шт",
    quantity: 1, unit_price: 10 + i, fixed_total: null, catalog_item_id: linked[i] ?? null, name_bold: false,
    category: "work", format_json: null, sku: null, cost_price: null, formula: null,
  }));
}

export async function estimateWith(driver, lines, objectName = "Замер") {
  const { estimate, footer } = await callOk(driver, "create_estimate", { objectName });
  await callOk(driver, "save_estimate", { payload: { estimate, lines: lines(estimate.id), footer } });
  return estimate.id;
}

/** Opens the editor by route; gives [in the page, painted] in ms from the route change. */
export async function openEditor(driver, id) {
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

/**
 * Keys typed into one input as React sees them (keydown, the value, input, keyup), each timed
 * from its keydown to the second animation frame after it (the frame that shows it painted).
 * `reveal` scrolls the grid to the row first (a far row is drawn only once it is in view).
 */
export async function keystrokes(driver, selector, texts, gapMs = 30) {
  const result = await driver.executeAsyncScript(`const [selector, texts, gapMs, done] = arguments;
    const input = document.querySelector(selector);
    input.focus();
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const script = [], wall = [];
    let i = 0;
    const step = () => {
      if (i === texts.length) return done({ script, wall });
      const t0 = performance.now();
      input.dispatchEvent(new KeyboardEvent("keydown", { key: texts[i].slice(-1), bubbles: true }));
      set.call(input, texts[i]);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      input.dispatchEvent(new KeyboardEvent("keyup", { key: texts[i].slice(-1), bubbles: true }));
      script.push(performance.now() - t0);
      requestAnimationFrame(() => requestAnimationFrame(() => {
        wall.push(performance.now() - t0);
        i += 1;
        setTimeout(step, gapMs);
      }));
    };
    step();`, selector, texts, gapMs);
  return { script: pct(result.script, 95), wall: pct(result.wall, 95), median: median(result.wall) };
}

/** Scrolls the grid so that the row is drawn near the top of the view; waits until it is. */
export async function scrollToRow(driver, row) {
  await driver.executeAsyncScript(`const [row, done] = arguments;
    const box = document.querySelector(".editor-scroll");
    const first = document.querySelector('[data-row-idx="0"]');
    const height = first ? first.getBoundingClientRect().height : 30;
    box.scrollTop = Math.max(0, row * height - 60);
    const wait = () => document.querySelector('[data-cell="' + row + '-2"] input') ? done() : requestAnimationFrame(wait);
    wait();`, row);
}

/**
 * Starts watching frames in the page: every animation frame's distance from the one before.
 * `stopFrames` ends the watch and gives the longest and the count over `limit` ms.
 */
export const watchFrames = (driver) =>
  driver.executeScript(`
    const watch = { gaps: [], last: performance.now(), on: true };
    const tick = (now) => { if (!watch.on) return; watch.gaps.push(now - watch.last); watch.last = now; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    window.__frames = watch;`);
export const stopFrames = (driver, limit) =>
  driver.executeScript(`const limit = arguments[0];
    const watch = window.__frames; watch.on = false;
    return { longest: Math.max(0, ...watch.gaps), over: watch.gaps.filter((g) => g > limit).length, count: watch.gaps.length };`, limit);
