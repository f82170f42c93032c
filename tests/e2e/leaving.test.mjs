// Every way out of the editor stores what its fields show, however soon after the typing: Ctrl+Q,
// the window's close button and another page, with real keys and clicks. A click into a number
// selects it, so the figure typed replaces the one shown.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { launch, binary, callOk, programPid, By, until, timeout } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";
import { lineRecord } from "./lib/estimates.mjs";
import { screenPoint, windowsNamed, xdotool } from "./lib/windows.mjs";

const closeWindow = join(dirname(binary), "e2e_close_window");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const running = () => execFileSync("ps", ["-eo", "args"], { encoding: "utf8" }).split("\n").some((l) => l.startsWith(binary));

/** The program with an estimate of one priced line open in the editor, its window focused. */
async function openEditor(objectName) {
  const driver = await launch();
  const { ok } = windowHelpers(driver);
  const created = await ok("create_estimate", { objectName });
  const line = lineRecord(created.estimate.id, 0, { name: objectName, unit: "м²", quantity: 2, unit_price: 0 });
  await ok("save_estimate", { payload: { estimate: created.estimate, lines: [line], footer: created.footer } });
  await driver.executeScript(
    `history.pushState(null, "", "/editor/" + arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`,
    created.estimate.id,
  );
  await driver.wait(until.elementLocated(By.css('[data-cell="0-3"] input')), timeout);
  xdotool("windowfocus", "--sync", windowsNamed("Vornex")[0]);
  return { driver, id: created.estimate.id };
}

/** Clicks just inside the left edge of the price showing "0" (where the caret would go before the
 * 0) and types 450 with real keys. */
async function typePrice(driver) {
  const [x, y] = await screenPoint(driver, '[data-cell="0-3"] input', 3);
  xdotool("mousemove", String(x), String(y), "click", "1", "sleep", "0.1");
  xdotool("type", "--delay", "12", "450");
}

/** Waits for the program to end by itself, then reads the estimate in a fresh start. */
async function afterExit(driver, id) {
  const deadline = Date.now() + timeout;
  while (running() && Date.now() < deadline) await sleep(50);
  assert.equal(running(), false, "the program did not end");
  await driver.quit().catch(() => undefined);
  const next = await launch();
  try {
    const data = await callOk(next, "get_estimate", { id });
    const memory = await callOk(next, "list_catalog", { query: data.estimate.object_name });
    return { price: data.lines[0].unit_price, memory: memory.map((i) => [i.unit, i.default_price]) };
  } finally {
    await next.quit();
  }
}

test("Ctrl+Q right after a figure typed and its cell left for the name stores it, and the line's memory", async () => {
  const { driver, id } = await openEditor("Выход по Ctrl+Q");
  await typePrice(driver);
  const [x, y] = await screenPoint(driver, '[data-cell="0-0"] input');
  xdotool("sleep", "0.25", "mousemove", String(x), String(y), "click", "1", "key", "ctrl+q");
  assert.deepEqual(await afterExit(driver, id), { price: 450, memory: [["м²", 450]] });
});

test("the window's close button right after typing stores the figure", async () => {
  const { driver, id } = await openEditor("Выход кнопкой окна");
  await typePrice(driver);
  execFileSync(closeWindow, [windowsNamed("Vornex")[0]]);
  assert.deepEqual(await afterExit(driver, id), { price: 450, memory: [["м²", 450]] });
});

test("the estimates list opened right after typing shows the total just typed", async () => {
  const { driver, id } = await openEditor("Переход к списку");
  try {
    const [x, y] = await screenPoint(driver, 'aside a[title="Сметы"]');
    await typePrice(driver);
    // A click can overtake keys the window has not yet handed to the page (keys go one at a time),
    // and those keys then land on the next page: the click comes once the field shows the figure.
    const price = await driver.findElement(By.css('[data-cell="0-3"] input'));
    await driver.wait(async () => (await price.getAttribute("value")) === "450", timeout, "the field shows 450");
    xdotool("mousemove", String(x), String(y), "click", "1");
    const row = By.xpath('//tr[td/a[normalize-space(.)="Переход к списку"]]/td[2]');
    await driver.wait(until.elementLocated(row), timeout);
    assert.equal(await driver.findElement(row).getText(), "900");
    assert.equal((await callOk(driver, "get_estimate", { id })).lines[0].unit_price, 450);
  } finally {
    await driver.quit();
  }
});

// What the page keeps in local storage (the sidebar, the zoom, its settings) the web view's storage
// process writes to disk, in transactions it commits about half a second after a change or when it
// ends. Here that process is held stopped, as a busy machine may hold it, until the page's process
// has gone or the program has ended: a program that ended before it read the old state back from
// the disk (the next start did too).
test("Ctrl+Q right after the sidebar is collapsed ends the program with that on disk", async () => {
  const driver = await launch();
  const program = programPid();
  const helper = (name) => {
    try {
      return Number(execFileSync("pgrep", ["-P", String(program), "-f", name], { encoding: "utf8" }).trim());
    } catch {
      return 0; // gone
    }
  };
  const storage = helper("WebKitNetworkProcess");
  const page = helper("WebKitWebProcess");
  assert.ok(storage && page, "the web view's storage and page processes");
  const ended = (pid) => !existsSync(`/proc/${pid}`) || /^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, "utf8"));
  const folder = join(process.env.XDG_DATA_HOME, "com.kalvora.desktop", "webview", "localstorage");
  // Null while nothing is there: the engine makes the file with the first write that reaches it.
  const storedSidebar = () => {
    const file = existsSync(folder) && readdirSync(folder).find((name) => name.endsWith(".localstorage"));
    if (!file) return null;
    const hex = execFileSync("sqlite3", ["-readonly", join(folder, file),
      "select hex(value) from ItemTable where key = 'kalvora.sidebar'"], { encoding: "utf8" }).trim();
    return Buffer.from(hex, "hex").toString("utf16le"); // the engine keeps values as UTF-16
  };
  let stopped = false;
  try {
    await driver.wait(until.elementLocated(By.css('aside button[title="Свернуть"]')), timeout);
    const [x, y] = await screenPoint(driver, 'aside button[title="Свернуть"]');
    xdotool("windowfocus", "--sync", windowsNamed("Vornex")[0]);
    process.kill(storage, "SIGSTOP");
    stopped = true;
    xdotool("mousemove", String(x), String(y), "click", "1", "key", "ctrl+q");
    const deadline = Date.now() + timeout;
    while (running() && Date.now() < deadline) {
      if (stopped && ended(page)) {
        process.kill(storage, "SIGCONT");
        stopped = false;
      }
      await sleep(10);
    }
    assert.equal(running(), false, "the program did not end");
    assert.equal(storedSidebar(), "1");
  } finally {
    if (stopped) process.kill(storage, "SIGCONT");
    await driver.quit().catch(() => undefined);
  }
  // The next start shows it collapsed; the sidebar is left open for the files after this one.
  const next = await launch();
  try {
    await next.wait(until.elementLocated(By.css("aside.sidebar.is-collapsed")), timeout);
    await next.findElement(By.css('aside button[title="Развернуть"]')).click();
    await next.wait(until.elementLocated(By.css('aside button[title="Свернуть"]')), timeout);
  } finally {
    await next.quit();
  }
});
