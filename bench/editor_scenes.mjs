// Editor scenes in the real window whose cost must not grow with the estimate (run by
// bench/editor.sh through the end-to-end harness): scrolling 300 lines by wheel and by the
// scrollbar at 300, 2,000 and 20,000 lines, the frames after a pause in typing, fill-down and the
// print panel at 20,000 lines. Frames are watched in the page's clock (every animation frame's
// distance from the one before); the print panel is timed from the click to its window on screen.
import { test, before, after } from "node:test";
import { launch, timeout } from "../tests/e2e/lib/app.mjs";
import { windowsNamed, xdotool } from "../tests/e2e/lib/windows.mjs";
import {
  estimateWith,
  frames,
  keystrokes,
  lineRows,
  median,
  ms,
  openEditor,
  report,
  scrollToRow,
  stopFrames,
  watchFrames,
} from "./window_lib.mjs";

let driver;
before(async () => {
  driver = await launch();
  await driver.manage().setTimeouts({ script: 120_000 });
});
after(async () => { await driver?.quit(); });

const ids = {};
const estimate = async (n) => (ids[n] ??= await estimateWith(driver, (eid) => lineRows(eid, n, (i) => `позиция ${i}`)));
const settle = (msec = 1500) => driver.sleep(msec);

// The grid's middle in the screen, for real wheel clicks.
async function pointAtGrid() {
  const [wid] = windowsNamed("Vornex");
  const where = await driver.executeScript(`const r = document.querySelector(".editor-scroll").getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2), outerHeight - innerHeight];`);
  xdotool("mousemove", "--window", wid, String(where[0]), String(where[1] + Math.max(0, where[2])));
}

const rowHeight = () => driver.executeScript(`return document.querySelector('.editor-scroll tr[data-row-idx]').getBoundingClientRect().height`);
const scrollTop = () => driver.executeScript(`return document.querySelector(".editor-scroll").scrollTop`);

// 300 lines by the scrollbar: the view moved by 15 lines a frame, as a dragged thumb moves it.
async function scrollbarScroll(rows) {
  return driver.executeAsyncScript(`const [rows, done] = arguments;
    const box = document.querySelector(".editor-scroll");
    const h = document.querySelector('.editor-scroll tr[data-row-idx]').getBoundingClientRect().height;
    const gaps = []; let last = performance.now(); let n = 0; const steps = 20;
    const tick = (now) => {
      gaps.push(now - last); last = now;
      if (n < steps) { box.scrollTop += (rows * h) / steps; n += 1; requestAnimationFrame(tick); }
      else if (n < steps + 20) { n += 1; requestAnimationFrame(tick); }
      else done(Math.max(...gaps.slice(1)));
    };
    requestAnimationFrame(tick);`, rows);
}

// 300 lines by the wheel: real wheel clicks over the grid until the view has moved that far.
async function wheelScroll(rows, down) {
  const h = await rowHeight();
  const start = await scrollTop();
  await pointAtGrid();
  await watchFrames(driver);
  let clicks = 0;
  while (Math.abs((await scrollTop()) - start) < rows * h && clicks < 600) {
    xdotool("click", "--repeat", "10", "--delay", "16", down ? "5" : "4");
    clicks += 10;
  }
  await driver.sleep(300);
  return { ...(await stopFrames(driver, 50)), clicks };
}

for (const n of [300, 2000, 20000]) {
  test(`scrolling 300 lines at ${n} lines`, async () => {
    await openEditor(driver, await estimate(n));
    await settle();
    const bar = [];
    for (let i = 0; i < 3; i++) {
      bar.push(await scrollbarScroll(i % 2 ? -300 : 300));
      await driver.sleep(300);
    }
    const wheel = [];
    for (let i = 0; i < 2; i++) wheel.push(await wheelScroll(300, i === 0));
    report(`scroll 300 lines at ${n} lines, longest frame`,
      `scrollbar ${bar.map(ms).join(" / ")}; wheel ${wheel.map((w) => ms(w.longest)).join(" / ")} (${wheel.map((w) => w.over).join("+")} frames over 50 ms) (aim: none over 50 ms)`);
  });
}

test("the frames after a pause in typing at 20,000 lines", async () => {
  await openEditor(driver, await estimate(20000));
  await settle();
  const longest = [];
  for (const [col, keys] of [[2, ["3", "34", "345"]], [0, ["К", "Ка", "Кар", "Карт", "Карто", "Картон"]], [2, ["7", "71"]]]) {
    await keystrokes(driver, `[data-cell="12-${col}"] input`, keys, 90);
    await watchFrames(driver);
    await driver.sleep(2500);
    longest.push((await stopFrames(driver, 100)).longest);
  }
  report("longest frame in 2.5 s after a pause in typing, 20,000 lines",
    `${longest.map(ms).join(" / ")} (quantity / name / quantity) (aim: none over 100 ms)`);
});

test("fill-down at 20,000 lines", async () => {
  await openEditor(driver, await estimate(20000));
  await settle();
  const runs = [];
  for (let i = 0; i < 3; i++) {
    const row = 6 + i;
    await driver.executeScript(`document.querySelector('[data-cell="${row}-2"] input').focus();`);
    await driver.sleep(300);
    await watchFrames(driver);
    const [script, painted] = await driver.executeAsyncScript(`const done = arguments[0];
      const t0 = performance.now();
      document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "d", code: "KeyD", ctrlKey: true, bubbles: true, cancelable: true }));
      const script = performance.now() - t0;
      requestAnimationFrame(() => requestAnimationFrame(() => done([script, performance.now() - t0])));`);
    await driver.sleep(2500);
    runs.push({ script, painted, longest: (await stopFrames(driver, 100)).longest });
  }
  report("fill-down at 20,000 lines, medians of 3",
    `script ${ms(median(runs.map((r) => r.script)))}, painted ${ms(median(runs.map((r) => r.painted)))} = ${frames(median(runs.map((r) => r.painted)))} (aim <= 2 frames); longest frame in 2.5 s after ${runs.map((r) => ms(r.longest)).join(" / ")} (aim: no stall)`);
});

test("the print panel at 20,000 lines", async () => {
  await openEditor(driver, await estimate(20000));
  await settle();
  const main = windowsNamed("Vornex");
  const times = [];
  for (let i = 0; i < 3; i++) {
    const t0 = Date.now();
    await driver.executeScript(`[...document.querySelectorAll("button")].find((b) => b.textContent === "Печать").click();`);
    let panel = [];
    while (panel.length === 0) {
      if (Date.now() - t0 > timeout) throw new Error("no print panel");
      panel = [...windowsNamed("Print"), ...windowsNamed("Печать")].filter((w) => !main.includes(w));
      if (panel.length === 0) await new Promise((r) => setTimeout(r, 10));
    }
    times.push(Date.now() - t0);
    xdotool("windowfocus", "--sync", panel[0]);
    xdotool("key", "Escape");
    await driver.wait(async () => !(await driver.executeScript("return !!document.querySelector('.print-table')")), timeout);
    await settle(800);
  }
  report("print panel at 20,000 lines, click to panel on screen", `median ${ms(median(times))} of ${times.map(ms).join(" / ")} (aim <= 600 ms)`);
});
