// Catalogue page in the real window: a catalogue of 10,000 items painted after the listing's
// reply, and the time a filter switch takes to paint. Aims: 400 ms and 100 ms.
// Run through bench/catalog-page.sh (the end-to-end harness starts the window).
import { test, before, after } from "node:test";
import { launch, By, until, timeout } from "../tests/e2e/lib/app.mjs";

const ITEMS = 10_000;
const ROUNDS = 5;
let driver;
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

test("catalogue of 10,000 items: paint after the reply and filter switches", async (t) => {
  // Fill the catalogue from inside the page, one command per item as the page saves them, in
  // batches that each finish well within a script call's time.
  let count = 0;
  while (count < ITEMS) {
    count = await driver.executeAsyncScript(`const [items, batch, done] = arguments;
      (async () => {
        const have = (await window.vornexHost.invoke("list_catalog", { query: null })).length;
        for (let i = have; i < Math.min(items, have + batch); i++) {
          await window.vornexHost.invoke("save_catalog_item", { item: {
            name: "Позиция " + String(i).padStart(5, "0"), unit: i % 3 ? "шт" : "м²", default_price: i % 997,
            line_type: i % 10 ? "full" : "fixed", category: ["work", "material", "equipment"][i % 3] } });
        }
        return (await window.vornexHost.invoke("list_catalog", { query: null })).length;
      })().then(done, (e) => done(-1));`, ITEMS, 1000);
    if (count < 0) throw new Error("the catalogue could not be filled");
  }
  t.diagnostic(`catalogue holds ${count} items`);

  const paints = [];
  for (let round = 0; round < ROUNDS; round++) {
    await driver.findElement(By.css('aside a[title="Сметы"]')).click();
    await driver.wait(until.elementLocated(By.css(".estimates-table, .estimates-empty")), timeout);
    const ms = await driver.executeAsyncScript(`const [rows, done] = arguments;
      performance.clearMarks("catalog-listed");
      const frame = () => requestAnimationFrame(() => {
        // The table of all the items stands (the page draws the rows in view of a long list).
        const count = document.querySelector(".catalog-count")?.textContent;
        if (count !== rows + " поз." || !document.querySelector(".catalog-table tbody td[title]")) return frame();
        // The frame in which the rows first stand is painted before this message arrives.
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done(performance.now() - performance.getEntriesByName("catalog-listed").at(-1).startTime);
        channel.port2.postMessage(0);
      });
      frame();
      document.querySelector('aside a[title="Справочник"]').click();`, count);
    paints.push(ms);
  }

  const switches = { "all → fixed": [], "fixed → all": [] };
  for (let round = 0; round < ROUNDS; round++) {
    for (const [label, value] of [["all → fixed", "fixed"], ["fixed → all", "all"]]) {
      const ms = await driver.executeAsyncScript(`const [value, done] = arguments;
        const select = document.querySelector('select[aria-label="Фильтр по типу"]');
        const start = performance.now();
        select.value = value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done(performance.now() - start);
          channel.port2.postMessage(0);
        });`, value);
      switches[label].push(ms);
    }
  }

  const fmt = (list) => `median ${median(list).toFixed(1)} ms (min ${Math.min(...list).toFixed(1)}, max ${Math.max(...list).toFixed(1)})`;
  console.log(`catalogue of ${count}: painted after the reply in ${fmt(paints)}; aim 400 ms`);
  for (const [label, list] of Object.entries(switches)) console.log(`filter ${label}: ${fmt(list)}; aim 100 ms`);
});
