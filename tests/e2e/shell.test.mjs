import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Key } from "selenium-webdriver";
import { readdirSync, readFileSync } from "node:fs";
import { launch, programPid, By, until, timeout } from "./lib/app.mjs";

let driver;
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

// Read in one script: a heading found first and read after can be gone by then (the page the
// keys open replaces it), which the driver reports as a stale element and ends the wait.
const heading = () => driver.executeScript("return document.querySelector('main h1')?.textContent ?? null");
const path = () => driver.executeScript("return location.pathname");
// The text content, not the rendered text: the driver reads truncated labels as empty.
const sidebarText = () => driver.executeScript("return document.querySelector('aside.sidebar').textContent");
const waitHeading = (text) => driver.wait(async () => (await heading()) === text, timeout, `heading ${text}`);

test("the shell shows the product, the sections and the estimates list", async () => {
  await waitHeading("Сметы");
  assert.equal(await path(), "/");
  const text = await sidebarText();
  for (const label of ["Vornex", "0.2.0", "Сметы", "Шаблоны", "Справочник", "Справка", "Настройки"]) {
    assert.ok(text.includes(label), `${label} in ${JSON.stringify(text)}`);
  }
  assert.equal(await driver.executeScript("return document.documentElement.className"), "ui-compact");
});

test("the interface text is set in Arial without the macOS system font's name before it", async () => {
  // The engine looks a missing family name up again for every weight and size it lays out.
  await waitHeading("Сметы");
  const families = await driver.executeScript(
    "return [getComputedStyle(document.body).fontFamily, getComputedStyle(document.querySelector('main h1')).fontFamily]");
  assert.deepEqual(families, ["Arial, sans-serif", "Arial, sans-serif"]);
});

test("the page's engine lets its heap grow by at most its live size between full collections", async () => {
  // On a machine of 16 GB or more it would let it grow fourfold: a working day's scrolling of
  // long estimates kept hundreds of megabytes of removed rows until the next full collection.
  await waitHeading("Сметы");
  const program = String(programPid());
  const field = (status, name) => status.match(new RegExp(`^${name}:\\s*(.*)$`, "m"))?.[1];
  const pages = readdirSync("/proc").filter((pid) => {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      return field(status, "Name")?.startsWith("WebKitWebProces") && field(status, "PPid") === program;
    } catch {
      return false;
    }
  });
  assert.equal(pages.length, 1, "one web process of the program");
  const environment = readFileSync(`/proc/${pages[0]}/environ`, "latin1").split("\0");
  assert.ok(environment.includes("JSC_heapGrowthMaxIncrease=1"), environment.filter((v) => v.startsWith("JSC_")).join(" "));
});

test("the sidebar links open their pages", async () => {
  for (const [label, route, title] of [
    ["Шаблоны", "/templates", "Шаблоны смет"],
    ["Справочник", "/catalog", "Справочник"],
    ["Настройки", "/settings", "Настройки"],
    ["Сметы", "/", "Сметы"],
  ]) {
    await driver.findElement(By.css(`aside a[title="${label}"]`)).click();
    await waitHeading(title);
    assert.equal(await path(), route);
  }
});

test("F1 opens the help page, also from inside an input", async () => {
  await driver.executeScript(
    `const input = document.createElement("input"); input.id = "e2e-input";
     document.querySelector("main").append(input);`,
  );
  const input = await driver.findElement(By.id("e2e-input"));
  await input.click();
  await input.sendKeys(Key.F1);
  await waitHeading("Руководство пользователя");
  assert.equal(await path(), "/help");
});

test("global-save on a page other than the editor does nothing", async () => {
  await driver.findElement(By.css('aside a[title="Справочник"]')).click();
  await waitHeading("Справочник");
  // The catalogue lists itself a moment after it opens; compare the page once it has.
  await driver.wait(async () => driver.executeScript(
    "return !!document.querySelector('.catalog-table') && !document.querySelector('main').textContent.includes('Загрузка…')"),
  timeout, "the catalogue listed");
  const before = await driver.executeScript("return document.body.innerHTML");
  await driver.executeAsyncScript(`const done = arguments[0];
    window.vornexHost.emit("global-save", null).then(() => setTimeout(done, 300));`);
  assert.equal(await path(), "/catalog");
  assert.equal(await driver.executeScript("return document.body.innerHTML"), before);
});

test("the dark theme applies from the stored settings", async () => {
  const look = () => driver.executeScript(
    "return [[...document.documentElement.classList].sort().join(' '), getComputedStyle(document.body).backgroundColor]");
  // While the page reloads, script calls can fail; keep asking.
  const waitLook = (className, background) =>
    driver.wait(async () => {
      const [c, b] = await look().catch(() => ["", ""]);
      return c === className && b === background;
    }, timeout, `${className} on ${background}`);
  await driver.executeScript(`localStorage.setItem("kalvora.settings", JSON.stringify({ theme: "dark", uiSize: "regular" }));
    location.reload();`);
  await waitLook("dark ui-regular", "rgb(46, 46, 43)");
  await driver.executeScript(`localStorage.removeItem("kalvora.settings"); location.reload();`);
  await waitLook("ui-compact", "rgb(250, 250, 250)");
});

test("a collapsed sidebar stays collapsed after a restart", async () => {
  await driver.wait(until.elementLocated(By.css('aside button[title="Свернуть"]')), timeout).click();
  await driver.wait(until.elementLocated(By.css("aside.sidebar.is-collapsed")), timeout);
  await driver.quit();
  driver = await launch();
  const aside = await driver.wait(until.elementLocated(By.css("aside.sidebar")), timeout);
  assert.match(await aside.getAttribute("class"), /\bis-collapsed\b/);
  assert.ok(!(await sidebarText()).includes("0.2.0"));
  await driver.findElement(By.css('aside button[title="Развернуть"]')).click();
  await driver.wait(async () => (await sidebarText()).includes("0.2.0"), timeout);
});
