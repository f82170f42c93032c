// Keys and clicks reach the page in the order they were made, however busy the window is: the
// last digits of a figure typed just before a click on another cell stay in the cell typed into,
// the digits typed just after it go to the cell clicked, and a figure typed just before a click
// that leaves the editor is stored. The window is made busy here by stopping the program while
// the keys and the clicks are made, as a long command or a slow frame holds it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, programPid, By, until, timeout } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";
import { lineRecord } from "./lib/estimates.mjs";
import { screenPoint, windowsNamed, xdotool } from "./lib/windows.mjs";

let driver;
const { ok } = windowHelpers(() => driver);
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

const quantities = async (id) => (await ok("get_estimate", { id })).lines.map((l) => l.quantity);

/** Makes the keys and clicks while the program takes none of them, then lets it go on. */
function whileBusy(...steps) {
  const pid = programPid();
  process.kill(pid, "SIGSTOP");
  try {
    for (const step of steps) xdotool(...step);
  } finally {
    process.kill(pid, "SIGCONT");
  }
}

test("digits typed just before and just after a click on another number stay where they were typed", async () => {
  const { estimate, footer } = await ok("create_estimate", { objectName: "Быстрые щелчки" });
  const lines = ["первая", "вторая", "третья"].map((name, i) => lineRecord(estimate.id, i, { name, quantity: 4, unit_price: 10 }));
  await ok("save_estimate", { payload: { estimate, footer, lines } });
  await driver.executeScript(`history.pushState(null, "", "/editor/" + arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, estimate.id);
  await driver.wait(until.elementLocated(By.css('[data-cell="2-2"] input')), timeout);
  xdotool("windowfocus", "--sync", windowsNamed("Vornex")[0]);
  const quantity = async (row) => screenPoint(driver, `[data-cell="${row}-2"] input`);
  const [first, second, third] = [await quantity(0), await quantity(1), await quantity(2)];
  const list = await screenPoint(driver, 'aside a[title="Сметы"]');

  xdotool("mousemove", String(first[0]), String(first[1]), "click", "1");
  await driver.wait(() => driver.executeScript("return !!document.activeElement?.closest(`[data-cell='0-2']`)"), timeout, "the first quantity focused");
  whileBusy(
    ["type", "--delay", "15", "12"],
    ["mousemove", String(second[0]), String(second[1]), "click", "1"],
    ["type", "--delay", "15", "45"],
  );
  await driver.wait(async () => JSON.stringify(await quantities(estimate.id)) === "[12,45,4]", timeout,
    "12 in the first quantity, 45 in the second");

  // A figure typed just before a click on the estimates list is stored, and the list shows it.
  whileBusy(
    ["mousemove", String(third[0]), String(third[1]), "click", "1"],
    ["type", "--delay", "15", "7"],
    ["mousemove", String(list[0]), String(list[1]), "click", "1"],
  );
  const total = By.xpath('//tr[td/a[normalize-space(.)="Быстрые щелчки"]]/td[2]');
  await driver.wait(until.elementLocated(total), timeout);
  assert.deepEqual(await quantities(estimate.id), [12, 45, 7]);
  assert.equal(await driver.findElement(total).getText(), "640");
});
