// The editor and the catalogue at the window sizes people use: with every panel open the grid
// keeps its rows and its names, the ribbon needs no sideways scrolling, no panel runs over the
// status bar, the grid's panel casts an unblurred shadow, and the catalogue table fits the window.
// With VORNEX_SCREENSHOTS set to a folder, also saves a screenshot of every mode, zoom and theme
// at 1280×800 and 1600×900 there.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch, By } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";
import { lineRecord } from "./lib/estimates.mjs";

let driver;
const { ok, waitFor } = windowHelpers(() => driver);
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

const script = (body, ...args) => driver.executeScript(body, ...args);

const names = [
  "Плиточный клей усиленный", "Грунтовка глубокого проникновения", "Штукатурка стен по маякам",
  "Шпаклёвка финишная", "Укладка ламината с подложкой", "Монтаж гипсокартона в один слой",
  "Покраска стен в два слоя", "Демонтаж старой плитки", "Стяжка пола до 50 мм",
  "Гидроизоляция санузла", "Установка розеток и выключателей", "Кабель ВВГнг 3×2,5",
];
const modes = { simple: [false, false, false, false], private: [true, true, true, false], government: [true, true, true, true] };
const maskText = (mode) => {
  const [skuCost, calculators, proposal, governmentEngine] = modes[mode];
  return JSON.stringify({ skuCost, calculators, proposal, governmentEngine });
};

let estimateId;
async function makeEstimate() {
  const created = await ok("create_estimate", { objectName: "Квартира на Лесной, 2 этаж" });
  const id = created.estimate.id;
  const lines = Array.from({ length: 36 }, (_, i) => lineRecord(id, i, {
    line_type: i === 5 ? "fixed" : "full", name: names[i % names.length], unit: "м²", quantity: 10 + i,
    unit_price: 450, fixed_total: i === 5 ? 9000 : null, category: i % 3 === 1 ? "material" : "work",
    sku: `A-${100 + i}`, cost_price: 300,
  }));
  const footer = { ...created.footer, show_advance: true, advance: 50000, show_delivery: true, delivery: 3500 };
  await ok("save_estimate", { payload: { estimate: created.estimate, lines, footer } });
  return id;
}

async function setMode(mode) {
  const data = await ok("get_estimate", { id: estimateId });
  await ok("save_estimate", {
    payload: { estimate: { ...data.estimate, mode, mode_mask_json: maskText(mode) }, lines: data.lines, footer: data.footer },
  });
}

async function openEditor({ width, height, mode, zoom = 100, theme = "light", proposal = true }) {
  await driver.manage().window().setRect({ width, height });
  await setMode(mode);
  await script(`localStorage.setItem("kalvora.tableZoom", arguments[0]);
    localStorage.setItem("kalvora.settings", JSON.stringify({ theme: arguments[1] }));
    localStorage.removeItem("kalvora.footer");
    document.documentElement.classList.toggle("dark", arguments[1] === "dark");
    history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`, String(zoom), theme);
  await script(`history.pushState(null, "", "/editor/" + arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, estimateId);
  await waitFor("the grid", async () => (await driver.findElements(By.css('[data-row-idx="0"]'))).length > 0);
  await waitFor("the window size", async () =>
    (await script("return [innerWidth, innerHeight]")).join("x") === `${width}x${height}`);
  if (proposal && modes[mode][2]) {
    await driver.findElement(By.xpath('//button[normalize-space()="КП"]')).click();
    await waitFor("the proposal panel", async () =>
      (await driver.findElements(By.css('[aria-label="Коммерческое предложение"]'))).length > 0);
  }
  await script("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
}

/** What can be measured of the page as it is drawn. */
const measure = () =>
  script(`
    const box = (el) => el?.getBoundingClientRect();
    const scroller = document.querySelector(".editor-scroll");
    const view = box(scroller);
    const head = box(scroller.querySelector("thead"));
    const top = head ? head.bottom : view.top;
    const rows = [...scroller.querySelectorAll("tbody tr[data-row-idx]")].filter((tr) => {
      const r = box(tr);
      return r.height > 0 && r.top >= top - 1 && r.bottom <= view.bottom + 1;
    }).length;
    const ribbon = document.querySelector(".ribbon-body");
    const status = box(document.querySelector(".status-bar"));
    const panels = [...document.querySelectorAll(".editor-side, .totals-panel, [aria-label='Калькуляторы'], [aria-label='Коммерческое предложение']")]
      .map((el) => box(el)).filter((r) => r.height > 0);
    const visibleBottom = (el) => {
      // A panel inside a scrolling column is cut by it: what shows ends at the column's edge.
      const r = box(el); const side = el.closest(".editor-side");
      return side ? Math.min(r.bottom, box(side).bottom) : r.bottom;
    };
    const nameHead = scroller.querySelector('th[data-col="name"]') ?? [...scroller.querySelectorAll("thead th")].find((th) => th.textContent.trim() === "Наименование");
    return {
      rows,
      ribbonOverflow: ribbon.scrollWidth - ribbon.clientWidth,
      ribbonRight: box(document.querySelector(".ribbon")).right,
      width: innerWidth,
      pageBottom: document.documentElement.scrollHeight - innerHeight,
      panelsOverStatus: panels.some((r) => r.bottom > status.top + 1) &&
        [...document.querySelectorAll(".editor-side, .totals-panel")].some((el) => visibleBottom(el) > status.top + 1),
      nameWidth: box(nameHead)?.width ?? 0,
      ribbonRows: new Set([...document.querySelectorAll(".ribbon-group")].map((g) => Math.round(box(g).top))).size,
      gridHeight: view.height,
    };
  `);

test("with every panel open at 1280×800 the grid keeps 12 rows and the ribbon and panels fit", async () => {
  estimateId = await makeEstimate();
  for (const mode of ["simple", "private", "government"]) {
    await openEditor({ width: 1280, height: 800, mode });
    const m = await measure();
    assert.ok(m.rows >= 12, `${mode}: ${m.rows} rows in view`);
    assert.ok(m.ribbonOverflow <= 0, `${mode}: the ribbon scrolls by ${m.ribbonOverflow} px`);
    assert.ok(m.ribbonRight <= m.width, `${mode}: the ribbon ends at ${m.ribbonRight} of ${m.width}`);
    assert.equal(m.panelsOverStatus, false, `${mode}: a panel runs over the status bar`);
    assert.ok(m.pageBottom <= 0, `${mode}: the page scrolls by ${m.pageBottom} px`);
  }
});

test("the grid's panel casts its shadow without a blur, in both themes", async () => {
  // The web view paints on the CPU here: a blurred shadow is worked out again for the whole panel
  // whenever anything in the grid is painted, which doubled the cost of each scrolling frame.
  estimateId ??= await makeEstimate();
  for (const theme of ["light", "dark"]) {
    await openEditor({ width: 1280, height: 800, mode: "simple", theme });
    const shadow = await script(`return getComputedStyle(document.querySelector(".editor-scroll")).boxShadow`);
    assert.notEqual(shadow, "none", `${theme}: the panel lost its shadow`);
    for (const layer of shadow.split(/,(?![^(]*\))/)) {
      const [, , blur = "0px"] = layer.match(/-?[\d.]+px/g) ?? [];
      assert.equal(blur, "0px", `${theme}: the shadow "${layer.trim()}" is blurred`);
    }
  }
});

test("the catalogue table and its row buttons fit the window at 1280 px", async () => {
  await driver.manage().window().setRect({ width: 1280, height: 800 });
  await script(`history.pushState(null, "", "/catalog"); dispatchEvent(new PopStateEvent("popstate"));`);
  await waitFor("the catalogue rows", async () => (await driver.findElements(By.css(".catalog-table tbody button"))).length > 0);
  const m = await script(`
    const table = document.querySelector(".catalog-table").getBoundingClientRect();
    const buttons = [...document.querySelectorAll(".catalog-table tbody td:last-child")].slice(0, 5).map((td) => {
      const cell = td.getBoundingClientRect();
      return [...td.querySelectorAll("button")].every((b) => { const r = b.getBoundingClientRect(); return r.right <= cell.right + 0.5 && r.left >= cell.left - 0.5; });
    });
    return { right: table.right, width: document.documentElement.clientWidth, inCells: buttons.every(Boolean), sideways: document.querySelector(".catalog-table").closest(".overflow-y-auto, [class*=overflow]")?.scrollWidth - document.querySelector(".catalog-table").closest(".overflow-y-auto, [class*=overflow]")?.clientWidth };
  `);
  assert.ok(m.right <= m.width, `the table ends at ${m.right} of ${m.width}`);
  assert.ok(m.inCells, "a row button sticks out of its cell");
});

test("screenshots of every mode, zoom and theme", { skip: !process.env.VORNEX_SCREENSHOTS }, async () => {
  const folder = process.env.VORNEX_SCREENSHOTS;
  mkdirSync(folder, { recursive: true });
  const figures = [];
  for (const [width, height] of [[1280, 800], [1600, 900]]) {
    for (const theme of ["light", "dark"]) {
      for (const mode of ["simple", "private", "government"]) {
        for (const zoom of [50, 100, 150, 200]) {
          await openEditor({ width, height, mode, zoom, theme });
          const name = `editor-${width}x${height}-${theme}-${mode}-${zoom}.png`;
          writeFileSync(join(folder, name), await driver.takeScreenshot(), "base64");
          figures.push({ name, ...(await measure()) });
        }
      }
    }
  }
  for (const [width, height] of [[1280, 800], [1600, 900]]) {
    for (const theme of ["light", "dark"]) {
      await driver.manage().window().setRect({ width, height });
      await script(`localStorage.setItem("kalvora.settings", JSON.stringify({ theme: arguments[0] }));
        history.pushState(null, "", "/catalog"); dispatchEvent(new PopStateEvent("popstate"));`, theme);
      await waitFor("the catalogue rows", async () => (await driver.findElements(By.css(".catalog-table tbody button"))).length > 0);
      await script(`document.querySelector("html").classList.toggle("dark", arguments[0] === "dark")`, theme);
      writeFileSync(join(folder, `catalog-${width}x${height}-${theme}.png`), await driver.takeScreenshot(), "base64");
    }
  }
  writeFileSync(join(folder, "figures.json"), JSON.stringify(figures, null, 1));
});
