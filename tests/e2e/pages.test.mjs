import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Key } from "selenium-webdriver";
import { launch, call, By, until, timeout } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";
import { answerWindow as answerWindowAmong, windowsNamed } from "./lib/windows.mjs";

let driver;
const { ok, waitFor } = windowHelpers(() => driver);
let mainWindows = null;
before(async () => { driver = await launch(); });
after(async () => {
  // The test home is shared with the other files: leave the settings as they were.
  await driver?.executeScript('localStorage.removeItem("kalvora.settings")').catch(() => {});
  await driver?.quit();
});

// The program's own window, looked up before the first dialog opens: searching the windows
// right after a first start breaks the driver's next script call.
const rememberMainWindows = () => { mainWindows ??= windowsNamed("Vornex"); };
const answerWindow = (title, keys) => answerWindowAmong(title, keys, mainWindows);
const yes = () => answerWindow("Vornex", ["Return"]);
const no = () => answerWindow("Vornex", ["Escape"]);
// Names of this run, so a second run in the same home finds only its own rows.
const run = Date.now().toString(36);
const workDir = mkdtempSync(join(process.env.VORNEX_E2E_TMP ?? tmpdir(), "pages-"));

/** Whether the native side has the command yet; some are still being built. */
async function hasCommand(name, args) {
  const reply = await call(driver, name, args);
  return !(typeof reply.error === "string" && reply.error.includes("not found"));
}

const path = () => driver.executeScript("return location.pathname");
const text = (css) => driver.executeScript(`return document.querySelector(arguments[0])?.textContent ?? null`, css);
const byText = (tag, label) => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(label)}]`);
// The same, inside an element found before.
const inside = (tag, label) => By.xpath(`.//${tag}[normalize-space(.)=${JSON.stringify(label)}]`);
const click = async (locator) => (await driver.wait(until.elementLocated(locator), timeout)).click();
const openSection = async (label) => click(By.css(`aside a[title="${label}"]`));

async function editorId() {
  await waitFor("an editor route", async () => /^\/editor\/\d+$/.test(await path()));
  return Number((await path()).split("/").pop());
}

/** The estimates list, loaded. */
async function openList() {
  // From another page, so the list is read afresh.
  if ((await path()) === "/") await openSection("Шаблоны");
  await openSection("Сметы");
  await waitFor("the list", async () => (await text("main .page-body"))?.includes("Загрузка…") === false);
}

const estimateRow = (name) =>
  driver.wait(until.elementLocated(By.xpath(`//tr[td/a[normalize-space(.)=${JSON.stringify(name)}]]`)), timeout);

test("an estimate made from the foundation template holds its twelve lines", async () => {
  await openSection("Шаблоны");
  await click(By.xpath(`//div[@data-template-id="foundation"]//button[normalize-space(.)="Создать смету"]`));
  const id = await editorId();
  const data = await ok("get_estimate", { id });
  assert.equal(data.estimate.object_name, "Новая смета");
  assert.deepEqual(
    data.lines.map((l) => [l.line_type, l.name, l.unit, l.category, l.quantity, l.unit_price]),
    [
      ["section", "1. Земляные работы", null, "work", null, null],
      ["full", "Разработка грунта", "м³", "work", 1, 0],
      ["full", "Аренда экскаватора", "смена", "equipment", 1, 0],
      ["section", "2. Основание", null, "work", null, null],
      ["full", "Песчаная подушка", "м³", "work", 1, 0],
      ["full", "Песок", "м³", "material", 1, 0],
      ["section", "3. Тело фундамента", null, "work", null, null],
      ["full", "Опалубка", "м²", "work", 1, 0],
      ["full", "Арматурные работы", "т", "work", 1, 0],
      ["full", "Арматура", "т", "material", 1, 0],
      ["full", "Бетонирование", "м³", "work", 1, 0],
      ["full", "Бетон", "м³", "material", 1, 0],
    ],
  );
  // The template became the default.
  const settings = await driver.executeScript('return JSON.parse(localStorage.getItem("kalvora.settings"))');
  assert.equal(settings.defaultTemplate, "foundation");
});

test("an empty list offers the example estimate", async () => {
  for (const { id } of await ok("list_estimates")) await ok("delete_estimate", { id });
  await openList();
  await click(byText("button", "Пример сметы"));
  const id = await editorId();
  const data = await ok("get_estimate", { id });
  assert.equal(data.estimate.object_name, "Пример: отделка квартиры");
  assert.equal(data.lines.length, 10);
  assert.equal(data.lines[9].name, "Штробление под коммуникации");
});

test("a copy for a new object does not carry the proposal link", async () => {
  const made = await ok("create_estimate", { objectName: `Дом для копии ${run}` });
  const kp = JSON.stringify({ title: "КП", stages: [], logo_b64: null, token: "tok-first-customer" });
  await ok("save_estimate", { payload: { ...made, estimate: { ...made.estimate, kp_json: kp } } });
  await openList();
  const row = await estimateRow(`Дом для копии ${run}`);
  await row.findElement(inside("button", "Новый объект")).click();
  const copyId = await editorId();
  assert.notEqual(copyId, made.estimate.id);
  const copy = await ok("get_estimate", { id: copyId });
  assert.equal(copy.estimate.object_name, `Дом для копии ${run} - новый объект`);
  assert.equal(JSON.parse(copy.estimate.kp_json).token, null);
  assert.equal(JSON.parse((await ok("get_estimate", { id: made.estimate.id })).estimate.kp_json).token, "tok-first-customer");
});

test("deleting asks first and keeps the list where it was scrolled", async () => {
  rememberMainWindows();
  for (let i = 1; i <= 40; i++) await ok("create_estimate", { objectName: `Объект ${run} ${String(i).padStart(2, "0")}` });
  await openList();
  await estimateRow(`Объект ${run} 05`);
  // Scrolled a little, well short of the end, so that one row less cannot pull the list back.
  const scrolled = 150;
  await driver.executeScript("document.querySelector('main .page-body').scrollTop = arguments[0]", scrolled);
  assert.equal(await driver.executeScript("return document.querySelector('main .page-body').scrollTop"), scrolled);
  const row = await driver.findElement(By.css(".estimates-table tbody tr:nth-child(9)"));
  const target = await row.findElement(By.css("td a")).getText();
  await row.findElement(inside("button", "Удалить")).click();
  await no();
  // "No" leaves it: the row is there and the estimate too.
  await new Promise((r) => setTimeout(r, 300));
  assert.ok((await ok("list_estimates")).some((e) => e.object_name === target));
  await (await estimateRow(target)).findElement(inside("button", "Удалить")).click();
  await yes();
  await waitFor("the row to go", async () => (await driver.findElements(By.xpath(`//tr[td/a[.="${target}"]]`))).length === 0);
  assert.ok(!(await ok("list_estimates")).some((e) => e.object_name === target));
  const after = await driver.executeScript("return document.querySelector('main .page-body').scrollTop");
  assert.ok(Math.abs(after - scrolled) <= 1, `scroll ${after} kept at ${scrolled}`);
});

test("every export kind from the list writes its file; an exchange file goes to the recent files", async (t) => {
  rememberMainWindows();
  const made = await ok("create_estimate", { objectName: `Экспорт ${run}` });
  await openList();
  for (const [kind, label, command] of [
    ["xlsx", "Книга Excel", "export_estimate_xlsx"],
    ["pdf", "PDF", "export_estimate_pdf"],
    ["vrnx", "Vornex", "export_estimate_vrnx"],
    ["csv", "CSV (таблица)", "export_estimate_csv"],
  ]) {
    if (!(await hasCommand(command, { id: made.estimate.id, path: join(workDir, `probe.${kind}`) }))) {
      t.diagnostic(`${command} is not there yet; ${kind} not exported`);
      continue;
    }
    const file = join(workDir, `list-export-${kind}.${kind}`);
    const row = await estimateRow(`Экспорт ${run}`);
    await row.findElement(inside("button", "Экспорт")).click();
    await click(By.xpath(`//div[@role="menu"]//button[span[normalize-space(.)=${JSON.stringify(label)}]]`));
    await answerWindow("Сохранить", ["ctrl+a", { type: file }, "Return"]);
    await waitFor(`${file} written`, async () => existsSync(file) && statSync(file).size > 0);
    if (kind === "vrnx") {
      const [first] = await driver.executeScript('return JSON.parse(localStorage.getItem("kalvora.recent") ?? "[]")');
      assert.deepEqual([first.path, first.name, first.estimateId], [file, `Экспорт ${run}`, made.estimate.id]);
    }
  }
});

test("the catalogue adds an item, finds it by typing and deletes it", async () => {
  rememberMainWindows();
  await openSection("Справочник");
  await waitFor("the catalogue", async () => /поз\.$/.test(await text(".catalog-count")) && !(await text("main .page-body")).includes("Загрузка…"));
  await click(byText("button", "+ Добавить"));
  const editor = await driver.findElement(By.css(".catalog-editor"));
  await editor.findElement(By.xpath(".//label[starts-with(normalize-space(.),'Наименование')]/input")).sendKeys(`Грунтовка ${run} E2E`);
  const price = await editor.findElement(By.xpath(".//label[starts-with(normalize-space(.),'Цена')]/input"));
  await price.sendKeys(Key.BACK_SPACE, "245");
  await editor.findElement(inside("button", "Сохранить")).click();
  await waitFor("the editor to close", async () => (await driver.findElements(By.css(".catalog-editor"))).length === 0);

  await driver.findElement(By.css('input[placeholder="Поиск"]')).sendKeys(`грунтовка ${run} e2e`);
  await waitFor("one shown", async () => (await text(".catalog-count")) === "1 поз.");
  // The count can read 1 from the listing of a half-typed query while the last one still loads.
  const row = await driver.wait(async () =>
    (await driver.findElements(By.xpath(`//table//tr[td[1][.="Грунтовка ${run} E2E"]]`)))[0], timeout, "the new row");
  // The text content: the driver reads a truncated cell as empty.
  assert.equal(await row.findElement(By.css("td:nth-child(3)")).getAttribute("textContent"), "245");

  await row.findElement(inside("button", "Удалить")).click();
  await no();
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await ok("list_catalog", { query: `грунтовка ${run} e2e` })).length, 1);
  await (await driver.findElement(By.xpath(`//table//tr[td[1][.="Грунтовка ${run} E2E"]]`))).findElement(inside("button", "Удалить")).click();
  await yes();
  await waitFor("the row to go", async () => (await text("main .page-body")).includes("Ничего не найдено"));
  assert.equal((await ok("list_catalog", { query: `грунтовка ${run} e2e` })).length, 0);
});

test("a catalogue CSV import reports its counts and lists the whole catalogue", async (t) => {
  rememberMainWindows();
  const file = join(workDir, "price-list.csv");
  writeFileSync(file, `Наименование;Ед;Цена\nШпатлёвка ${run};кг;35\n;кг;10\nСетка ${run};м²;80\n`);
  if (!(await hasCommand("import_catalog_xlsx", { path: join(workDir, "missing.csv") }))) {
    t.skip("import_catalog_xlsx is not there yet");
    return;
  }
  await openSection("Справочник");
  const search = await driver.wait(until.elementLocated(By.css('input[placeholder="Поиск"]')), timeout);
  await search.sendKeys("ничего похожего");
  await waitFor("nothing found", async () => (await text("main .page-body")).includes("Ничего не найдено"));
  await click(byText("button", "Импорт Excel/CSV"));
  await answerWindow("Открыть", ["ctrl+l", { type: file }, "Return"]);
  await waitFor("the import message", async () => (await text(".catalog-import-message")) === "загружено 2, пропущено 1");
  const total = (await ok("list_catalog")).length;
  await waitFor("the whole catalogue", async () => (await text(".catalog-count")) === `${total} поз.`);
});

test("the theme and the grid font change at once and survive a restart", async () => {
  await openSection("Настройки");
  await click(byText("button", "Общие"));
  await (await driver.findElement(By.xpath('//label[starts-with(normalize-space(.),"Тема")]/select/option[@value="dark"]'))).click();
  await click(byText("button", "Редактор"));
  await (await driver.findElement(By.xpath('//label[starts-with(normalize-space(.),"Шрифт по умолчанию")]/select/option[@value="Georgia"]'))).click();
  const look = () => driver.executeScript(
    `const html = document.documentElement;
     return [html.classList.contains("dark"), html.style.getPropertyValue("--estimate-font"), getComputedStyle(document.body).backgroundColor];`,
  );
  assert.deepEqual(await look(), [true, "Georgia", "rgb(46, 46, 43)"]);

  await driver.quit();
  driver = await launch();
  await driver.wait(until.elementLocated(By.css("main h1")), timeout);
  assert.deepEqual(await look(), [true, "Georgia", "rgb(46, 46, 43)"]);
  await openSection("Настройки");
  await click(byText("button", "Редактор"));
  const font = await driver.findElement(By.xpath('//label[starts-with(normalize-space(.),"Шрифт по умолчанию")]/select'));
  assert.equal(await font.getAttribute("value"), "Georgia");
});

test("F1 opens the guide with the focus in its search field, also when it is already open", async () => {
  await openList();
  const name = await driver.findElement(By.css('input[placeholder="Название объекта"]'));
  await name.click();
  await name.sendKeys(Key.F1);
  await waitFor("the guide", async () => (await path()) === "/help");
  const focused = () => driver.executeScript("return document.activeElement?.id");
  await waitFor("focus in the search", async () => (await focused()) === "help-search");
  await driver.executeScript("document.activeElement.blur()");
  await driver.findElement(By.css("body")).sendKeys(Key.F1);
  await waitFor("focus back in the search", async () => (await focused()) === "help-search");
});
