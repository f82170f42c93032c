// Keys and forms of the list, catalogue and sidebar in the real window: Ctrl+O opens a file on
// the list page, the catalogue form opened far down is in view with its name focused, Escape
// closes what is open and gives the focus back, and a recent file whose estimate is gone says so.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, existsSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Key } from "selenium-webdriver";
import { launch, By, until, timeout } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";
import { answerWindow as answerWindowAmong, windowsNamed, xdotool } from "./lib/windows.mjs";

let driver;
const { ok, waitFor } = windowHelpers(() => driver);
let mainWindows = null;
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

const workDir = mkdtempSync(join(process.env.VORNEX_E2E_TMP ?? tmpdir(), "keys-"));
const run = Date.now().toString(36);
// The program's own window, looked up before the first dialog opens.
const rememberMainWindows = () => { mainWindows ??= windowsNamed("Vornex"); };
const answerWindow = (title, keys) => answerWindowAmong(title, keys, mainWindows);

const path = () => driver.executeScript("return location.pathname");
const script = (body, ...args) => driver.executeScript(body, ...args);
const openSection = async (label) => (await driver.wait(until.elementLocated(By.css(`aside a[title="${label}"]`)), timeout)).click();
const go = (to) => script(`history.pushState(null, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, to);
// Real key presses into the focused window, as a user types them.
const press = (keys) => xdotool("key", "--clearmodifiers", keys);
const focusMain = () => xdotool("windowfocus", "--sync", mainWindows.at(0));

test("Ctrl+O on the list page opens a workbook as Super+O does", async () => {
  rememberMainWindows();
  const made = await ok("create_estimate", { objectName: `Открыть ${run}` });
  const file = join(workDir, "ctrl-o.xlsx");
  await ok("export_estimate_xlsx", { id: made.estimate.id, path: file });
  assert.ok(existsSync(file) && statSync(file).size > 0);
  await openSection("Справочник");
  await openSection("Сметы");
  await waitFor("the list", async () => (await path()) === "/" && !(await script("return document.querySelector('main').textContent")).includes("Загрузка…"));
  focusMain();
  press("ctrl+o");
  await answerWindow("Открыть", ["ctrl+l", { type: file }, "Return"]);
  await waitFor("the imported estimate's editor", async () => /^\/editor\/\d+$/.test(await path()) && (await path()) !== `/editor/${made.estimate.id}`);
  const id = Number((await path()).split("/").pop());
  assert.equal((await ok("get_estimate", { id })).estimate.object_name, `Открыть ${run}`);
});

test("the catalogue form opened from a row far down is in view with its name focused; Escape gives the focus back", async () => {
  await openSection("Справочник");
  await waitFor("the catalogue listed", async () => script("return !!document.querySelector('.catalog-table') && !document.querySelector('main').textContent.includes('Загрузка…')"));
  // Scrolled to the end of the list, as a user looking for the last items.
  await script("const body = document.querySelector('main .page-body'); body.scrollTop = body.scrollHeight;");
  // The lowest row wholly in view, as the user sees it at the bottom of the page (clear of a
  // horizontal scroll bar).
  const lowestShown = `
    const box = document.querySelector('main .page-body');
    const body = box.getBoundingClientRect();
    const rows = [...document.querySelectorAll('.catalog-table tbody tr:not([aria-hidden])')]
      .filter((r) => { const b = r.getBoundingClientRect(); return b.top >= body.top + 40 && b.bottom <= body.bottom - 20; });
    const atEnd = box.scrollTop > 0 && box.scrollTop + box.clientHeight >= box.scrollHeight - 2;
    return atEnd && rows.length ? rows.at(-1).querySelector('td').textContent : null;`;
  await waitFor("the last rows drawn", async () => (await script(lowestShown)) !== null);
  const name = await script(lowestShown);
  const editButton = By.xpath(`//table//tr[td[1][.=${JSON.stringify(name)}]]//button[normalize-space(.)="Изменить"]`);
  await (await driver.findElement(editButton)).click();
  await waitFor("the form", async () => script("return !!document.querySelector('.catalog-editor')"));
  const seen = await script(`
    const form = document.querySelector('.catalog-editor').getBoundingClientRect();
    const field = document.activeElement;
    const row = [...document.querySelectorAll('.catalog-table tbody tr')].find((r) => r.querySelector('td')?.textContent === arguments[0]);
    const box = row.getBoundingClientRect();
    const body = document.querySelector('main .page-body').getBoundingClientRect();
    return { inView: form.top >= 0 && form.bottom <= innerHeight, value: field.value,
             inForm: !!field.closest('.catalog-editor'), rowInView: box.top >= body.top && box.bottom <= body.bottom };`, name);
  assert.deepEqual(seen, { inView: true, value: name, inForm: true, rowInView: true });
  if (process.env.VORNEX_E2E_SHOTS) writeFileSync(join(process.env.VORNEX_E2E_SHOTS, "catalog-form.png"), await driver.takeScreenshot(), "base64");

  press("Escape");
  await waitFor("the form closed", async () => !(await script("return !!document.querySelector('.catalog-editor')")));
  await waitFor("the focus back on the row's button", async () => script(
    "const a = document.activeElement; return a?.textContent === 'Изменить' && a.closest('tr').querySelector('td').textContent === arguments[0]", name));
});

test("Escape closes the export menu and the focus stays on its button", async () => {
  await openSection("Сметы");
  const trigger = await driver.wait(until.elementLocated(By.xpath(`//tr[td/a[normalize-space(.)="Открыть ${run}"]]//button[normalize-space(.)="Экспорт"]`)), timeout);
  await trigger.click();
  await waitFor("the menu", async () => script("return !!document.querySelector('[role=menu]')"));
  press("Escape");
  await waitFor("the menu closed", async () => !(await script("return !!document.querySelector('[role=menu]')")));
  assert.equal(await script("return document.activeElement?.textContent.trim()"), "Экспорт");
});

test("a recent file whose estimate is gone says so and leaves the recent list", async () => {
  const made = await ok("create_estimate", { objectName: `Удалённая ${run}` });
  const file = join(workDir, "gone.vrnx");
  await script(`localStorage.setItem("kalvora.recent", JSON.stringify([
    { path: arguments[0], name: arguments[1], estimateId: arguments[2], openedAt: "2026-01-01T00:00:00.000Z" }]));`,
    file, `Удалённая ${run}`, made.estimate.id);
  await ok("delete_estimate", { id: made.estimate.id });
  // Drawn afresh from storage when the route changes.
  await openSection("Шаблоны");
  const link = await driver.wait(until.elementLocated(By.css(`aside a[title="${file}"]`)), timeout);
  await link.click();
  await waitFor("the message", async () => script("return !!document.querySelector('.missing-estimate')"));
  const shown = await script("return document.querySelector('.missing-estimate').textContent");
  assert.ok(shown.includes("Этой сметы больше нет") && shown.includes("«Открыть свой Excel»"), shown);
  assert.ok(!shown.includes("Query returned no rows"), shown);
  assert.equal(await script("return localStorage.getItem('kalvora.recent')"), "[]");
  await waitFor("the link gone", async () => (await driver.findElements(By.css(`aside a[title="${file}"]`))).length === 0);
});
