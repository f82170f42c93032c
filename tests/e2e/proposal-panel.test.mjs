// The commercial proposal panel in the real window, against a stand-in proposal service:
// publishing shows the link and stores the token, the customer's decision shows up, withdrawing
// clears the link, and the saved page escapes the title.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Key } from "selenium-webdriver";
import { launch, By, until, timeout } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";
import { lineRecord } from "./lib/estimates.mjs";

const site = `http://127.0.0.1:${process.env.VORNEX_E2E_SITE_PORT}`;
const seen = [];
let answers = {};
const server = createServer((request, response) => {
  let body = "";
  request.on("data", (chunk) => (body += chunk));
  request.on("end", () => {
    seen.push({ method: request.method, path: request.url, body });
    const kind = request.method === "GET" ? "poll" : JSON.parse(body).revoke ? "revoke" : "publish";
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(JSON.stringify(answers[kind] ?? {}));
  });
});

let driver;
const { ok, waitFor } = windowHelpers(() => driver, { throwing: true });
before(async () => {
  await new Promise((resolve) => server.listen(Number(process.env.VORNEX_E2E_SITE_PORT), "127.0.0.1", resolve));
  driver = await launch();
});
after(async () => {
  await driver?.quit();
  server.close();
});

const storedSettings = async (id) => JSON.parse((await ok("get_estimate", { id })).estimate.kp_json ?? "null");
const button = (text) => driver.findElement(By.xpath(`//button[normalize-space(.)='${text}']`));
// Asked in the page: the driver's element search can fail on a node React is removing.
const present = (selector) => driver.executeScript("return !!document.querySelector(arguments[0])", selector);
const buttonShown = (text) =>
  driver.executeScript("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === arguments[0])", text);

function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}
async function answerWindow(title, keys) {
  const deadline = Date.now() + timeout;
  for (;;) {
    let ids = [];
    try {
      ids = xdotool("search", "--onlyvisible", "--name", `^${title}$`).split("\n").filter(Boolean);
    } catch {
      // Not there yet.
    }
    if (ids.length) {
      xdotool("windowfocus", "--sync", ids.at(-1));
      for (const k of keys) {
        if (k.type) xdotool("type", "--delay", "20", k.type);
        else xdotool("key", k);
        await new Promise((r) => setTimeout(r, 150));
      }
      return;
    }
    if (Date.now() > deadline) throw new Error(`no window "${title}"`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test("publish, the customer's decision, withdrawal and the saved page", async () => {
  const created = await ok("create_estimate", { objectName: "Дом" });
  const line = lineRecord(created.estimate.id, 0, { name: "Кладка", unit: "м2", quantity: 2, unit_price: 1500 });
  const { estimate } = await ok("save_estimate", {
    payload: { estimate: { ...created.estimate, mode: "private" }, lines: [line], footer: created.footer },
  });
  await driver.executeScript(
    `history.pushState(null, "", "/editor/" + arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, estimate.id);
  await driver.wait(until.elementLocated(By.css("table.estimate-table tbody tr")), timeout);

  await (await button("КП")).click();
  const title = await driver.wait(until.elementLocated(By.xpath("//label[span='Заголовок']//input")), timeout);
  assert.equal(await title.getAttribute("value"), "Дом");
  // Keys, not a chord: the driver leaves Ctrl held after a chord with text in it.
  await title.click();
  await driver.switchTo().activeElement().sendKeys(Key.END, ...Array(3).fill(Key.BACK_SPACE), 'A <b>&"', Key.TAB);
  await waitFor("title stored", async () => (await storedSettings(estimate.id))?.title === 'A <b>&"');

  // Publishing: the link is shown and the token stored with the estimate.
  answers = {
    publish: { ok: true, token: "tk-e2e" },
    poll: { decision: { status: "approved", name: "Иван" }, comments: [{ name: "Пётр", body: "Когда начнёте?" }] },
  };
  await (await button("Ссылка для заказчика")).click();
  const link = await driver.wait(until.elementLocated(By.css("[data-testid='proposal-link']")), timeout);
  assert.equal(await link.getText(), `${site}/p/tk-e2e`);
  const published = JSON.parse(seen.find((r) => r.method === "POST").body);
  assert.equal(published.snapshot.title, 'A <b>&"');
  assert.deepEqual(published.snapshot.lines.map((l) => [l.name, l.total]), [["Кладка", 3000]]);
  assert.equal(published.ticket, "e2e-ticket");
  await waitFor("token stored", async () => (await storedSettings(estimate.id))?.token === "tk-e2e");

  // The poll that follows the new token shows the decision and the comments.
  const decision = await driver.wait(until.elementLocated(By.css("[data-testid='proposal-decision']")), timeout);
  assert.equal(await decision.getText(), "Решение заказчика: согласовано (Иван)");
  assert.equal(await driver.findElement(By.css("[data-testid='proposal-comments']")).getText(), "Пётр: Когда начнёте?");
  assert.ok(seen.some((r) => r.method === "GET" && r.path === "/api/proposals/tk-e2e"));

  // Withdrawal clears the link and the stored token.
  answers.revoke = { ok: true };
  await (await button("Отозвать ссылку")).click();
  await waitFor("link gone", async () => !(await present("[data-testid='proposal-link']")));
  await waitFor("token cleared", async () => (await storedSettings(estimate.id))?.token === null);
  assert.equal(await buttonShown("Отозвать ссылку"), false);
  assert.deepEqual(JSON.parse(seen.at(-1).body), { revoke: true, ticket: "e2e-ticket", token: "tk-e2e" });

  // The saved page has the title escaped.
  const file = join(mkdtempSync(join(tmpdir(), "vornex-kp-")), "kp-e2e.html");
  await (await button("Сохранить HTML")).click();
  await answerWindow("Сохранить", ["ctrl+a", { type: file }, "Return"]);
  await waitFor("page written", async () => existsSync(file));
  const html = readFileSync(file, "utf8");
  assert.ok(html.includes("<title>A &lt;b&gt;&amp;&quot;</title>"), html);
  assert.ok(html.includes("<h1>A &lt;b&gt;&amp;&quot;</h1>"), html);
  assert.ok(html.includes("<tr><td>Кладка</td><td>м2</td><td>2</td><td>1 500</td><td>3 000</td></tr>"), html);
});

test("Сохранить PDF opens the print panel over the proposal page; the logo field speaks Russian", async () => {
  const created = await ok("create_estimate", { objectName: "Баня" });
  const { estimate } = await ok("save_estimate", {
    payload: { estimate: { ...created.estimate, mode: "private" }, lines: [], footer: created.footer },
  });
  await driver.executeScript(
    `history.pushState(null, "", "/editor/" + arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, estimate.id);
  await driver.wait(until.elementLocated(By.css("table.estimate-table tbody tr")), timeout);
  await (await button("КП")).click();
  await driver.wait(until.elementLocated(By.xpath("//label[span='Заголовок']//input")), timeout);

  const windows = (title) => {
    try {
      return xdotool("search", "--onlyvisible", "--name", `^${title}$`).split("\n").filter(Boolean).length;
    } catch {
      return 0;
    }
  };
  // The logo field speaks Russian whatever the system's language: no browser file field is shown.
  const logoRow = await driver.executeScript(`
    const input = document.querySelector('input[type=file]');
    return { hidden: getComputedStyle(input).display === "none", text: input.parentElement.textContent };`);
  assert.equal(logoRow.hidden, true);
  assert.ok(logoRow.text.includes("Выбрать файл") && logoRow.text.includes("Файл не выбран"), logoRow.text);

  if (process.env.VORNEX_E2E_SHOTS) writeFileSync(join(process.env.VORNEX_E2E_SHOTS, "proposal-panel.png"), await driver.takeScreenshot(), "base64");
  const before = windows("Баня");
  await (await button("Сохранить PDF")).click();
  // The proposal page opens in a window of its own, titled for the saved file, with the print panel over it.
  await waitFor("the proposal window", async () => windows("Баня") > before);
  await answerWindow("(Print|Печать)", ["Escape"]);
  // Once the panel is closed the proposal window goes too, and the editor is as it was.
  await waitFor("the proposal window closed", async () => windows("Баня") === before);
  assert.equal(await driver.executeScript("return document.title"), "Vornex");
  assert.equal(await present("[role='alert']"), false);
});

test("the page, the printed PDF and the published snapshot add up to the estimate's total", async () => {
  const created = await ok("create_estimate", { objectName: "Kvartira" });
  const id = created.estimate.id;
  // A section and a fixed sum that keep the unit, quantity and price they had as full lines.
  const lines = [
    lineRecord(id, 0, { name: "Kladka", unit: "m2", quantity: 20, unit_price: 1500 }),
    lineRecord(id, 1, { name: "Kirpich", category: "material", quantity: 2000, unit_price: 12.5 }),
    lineRecord(id, 2, { name: "Otdelka", line_type: "section" }),
    lineRecord(id, 3, { name: "Vyezd", line_type: "fixed", fixed_total: 4000 }),
  ];
  const footer = {
    ...created.footer,
    show_materials: true, materials: 1200, show_delivery: true, delivery: 3500, markup_formula: "работы * 0.1",
    extras_json: JSON.stringify([
      { id: "a", label: "Вывоз мусора", amount: 2500, enabled: true },
      { id: "b", label: "Подъём", amount: 1800, enabled: true },
    ]),
  };
  await ok("save_estimate", { payload: { estimate: { ...created.estimate, mode: "private" }, lines, footer } });
  await driver.executeScript(
    `history.pushState(null, "", "/editor/" + arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, id);
  // 34 000 of works (the fixed sum is work), 26 200 of materials, 3 500 + 4 300 + a markup of 3 400.
  const shownTotal = () => driver.executeScript(
    `const label = [...document.querySelectorAll(".panel span")].find((s) => s.textContent === "Общий итог");
     return label?.nextElementSibling?.textContent ?? null;`);
  await waitFor("the editor's total with its markup", async () => (await shownTotal()) === "71 400");
  const listed = (await ok("list_estimates", {})).find((e) => e.id === id);
  assert.equal(listed.total, 71400);
  const rowsWanted = [
    ["Kladka", "m2", "20", "1 500", "30 000"],
    ["Kirpich", "шт", "2000", "12,5", "25 000"],
    ["Otdelka"],
    ["Vyezd", "", "", "", "4 000"],
    ["Добавка к материалам", "", "", "", "1 200"],
    ["Доставка", "", "", "", "3 500"],
    ["Вывоз мусора", "", "", "", "2 500"],
    ["Подъём", "", "", "", "1 800"],
    ["Наценка", "", "", "", "3 400"],
  ];

  await (await button("КП")).click();
  await driver.wait(until.elementLocated(By.xpath("//label[span='Заголовок']//input")), timeout);

  // Published: the rows the customer adds up, and the estimate's total.
  answers = { publish: { ok: true, token: "tk-sum" }, poll: {} };
  const before = seen.length;
  await (await button("Ссылка для заказчика")).click();
  await waitFor("published", async () => seen.slice(before).some((r) => r.method === "POST"));
  const { snapshot } = JSON.parse(seen.slice(before).find((r) => r.method === "POST").body);
  assert.equal(snapshot.total, 71400);
  assert.deepEqual(snapshot.lines.map((l) => [l.name, l.unit, l.quantity, l.unit_price, l.total]), [
    ["Kladka", "m2", 20, 1500, 30000],
    ["Kirpich", "шт", 2000, 12.5, 25000],
    ["Otdelka", null, null, null, 0],
    ["Vyezd", null, null, null, 4000],
    ["Добавка к материалам", null, null, null, 1200],
    ["Доставка", null, null, null, 3500],
    ["Вывоз мусора", null, null, null, 2500],
    ["Подъём", null, null, null, 1800],
    ["Наценка", null, null, null, 3400],
  ]);

  // The saved page.
  const file = join(mkdtempSync(join(tmpdir(), "vornex-kp-")), "kp-sum.html");
  await (await button("Сохранить HTML")).click();
  await answerWindow("Сохранить", ["ctrl+a", { type: file }, "Return"]);
  await waitFor("page written", async () => existsSync(file));
  const page = await driver.executeScript(
    `const doc = new DOMParser().parseFromString(arguments[0], "text/html");
     return { rows: [...doc.querySelectorAll("tbody tr")].map((tr) => [...tr.children].map((c) => c.textContent)),
              text: doc.body.textContent };`,
    readFileSync(file, "utf8"));
  assert.deepEqual(page.rows, rowsWanted);
  assert.ok(page.text.includes("Итого: 71 400 ₽"), page.text);

  // Printed to a PDF file through the print panel: the same rows and total on paper.
  // "Print to File" writes output.pdf in the program's folder, the runner's temporary one.
  const pdf = join(process.env.VORNEX_E2E_TMP, "output.pdf");
  rmSync(pdf, { force: true });
  await (await button("Сохранить PDF")).click();
  await answerWindow("(Print|Печать)", ["Down", "Return"]);
  await waitFor("the PDF written", async () => existsSync(pdf) && readFileSync(pdf).includes("%%EOF"));
  const paper = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" })
    .split("\n").map((l) => l.trim().split(/\s{2,}/).filter(Boolean)).filter((cells) => cells.length);
  const tableStart = paper.findIndex((cells) => cells[0] === "Наименование");
  assert.deepEqual(paper.slice(tableStart + 1, tableStart + 1 + rowsWanted.length),
    rowsWanted.map((cells) => cells.filter(Boolean)));
  assert.ok(paper.some((cells) => cells.join(" ") === "Итого: 71 400 ₽"), JSON.stringify(paper));
});
