// Number fields outside the grid typed with a real keyboard: a decimal comma counts as the
// point, and a cleared field or a lone minus stays as typed until the field is left.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Key } from "selenium-webdriver";
import { launch, By, timeout } from "./lib/app.mjs";
import { windowHelpers } from "./lib/wait.mjs";

let driver;
const { ok, waitFor } = windowHelpers(() => driver);
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

const byLabel = (label) => By.css(`input[aria-label="${label}"]`);
const shown = async (label) => (await driver.findElement(byLabel(label))).getAttribute("value");
const go = (path) => driver.executeScript(`history.pushState(null, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, path);

/** Selects the field's text and types over it, key by key. */
async function typeOver(label, ...keys) {
  const field = await driver.findElement(byLabel(label));
  await field.click();
  await field.sendKeys(Key.chord(Key.CONTROL, "a"));
  await field.sendKeys(...keys);
  return field;
}

test("calculator and totals fields read 3,2 as 3.2 and keep a typed minus", async () => {
  const created = await ok("create_estimate", { objectName: "Запятые" });
  const id = created.estimate.id;
  await ok("save_estimate", {
    payload: {
      estimate: { ...created.estimate, mode: "private", mode_mask_json: '{"skuCost":true,"calculators":true,"proposal":true,"governmentEngine":false}', calc_params_json: '{"room":{"L":4,"W":3,"H":2.5}}' },
      lines: [], footer: { ...created.footer, show_delivery: true, delivery: 300 },
    },
  });
  await go(`/editor/${id}`);
  await waitFor("the calculators", async () => (await driver.findElements(byLabel("Ширина W"))).length > 0);

  await typeOver("Ширина W", "3", ",", "2");
  assert.equal(await shown("Ширина W"), "3.2");
  await waitFor("the room follows 3,2", async () =>
    (await driver.findElement(By.xpath('//p[starts-with(normalize-space(), "стены ")]')).getText()) === "стены 36, пол 12.8, периметр 14.4");

  const delivery = await typeOver("Доставка", Key.BACK_SPACE);
  assert.equal(await shown("Доставка"), "");
  await delivery.sendKeys("-");
  assert.equal(await shown("Доставка"), "-");
  await delivery.sendKeys("150,5");
  assert.equal(await shown("Доставка"), "-150.5");
  await delivery.sendKeys(Key.TAB);

  await waitFor("the stored figures", async () => {
    const data = await ok("get_estimate", { id });
    return JSON.parse(data.estimate.calc_params_json).room.W === 3.2 && data.footer.delivery === -150.5;
  });
});

test("a catalogue price of 180,5 is saved as 180.5", async () => {
  await go("/catalog");
  const add = await driver.wait(async () => (await driver.findElements(By.xpath('//button[normalize-space()="+ Добавить"]')))[0], timeout, "the add button");
  await add.click();
  const name = await driver.wait(async () => (await driver.findElements(By.xpath('//label[contains(., "Наименование")]/input')))[0], timeout, "the item form");
  await name.sendKeys("Клей с запятой");
  const price = await driver.findElement(By.xpath('//label[contains(., "Цена")]/input'));
  await price.click();
  await price.sendKeys(Key.chord(Key.CONTROL, "a"));
  await price.sendKeys("180,5");
  assert.equal(await price.getAttribute("value"), "180.5");
  await driver.findElement(By.xpath('//button[normalize-space()="Сохранить"]')).click();
  await waitFor("the saved item", async () => {
    const items = await ok("list_catalog", { query: "Клей с запятой" });
    return items.some((item) => item.name === "Клей с запятой" && item.default_price === 180.5);
  });
});
