// Drives the program through WebKitWebDriver and times the page's bridge from the page itself:
// the round trip of a call answered with a small reply, and of one answered with about 1 MB.
// Started by bench/bridge.sh inside a test display.
import { Builder } from "../tests/e2e/node_modules/selenium-webdriver/index.js";

const [binary, driverUrl, smallCalls, largeCalls] = process.argv.slice(2);

const driver = await new Builder()
  .usingServer(driverUrl)
  .withCapabilities({
    browserName: "Vornex",
    "webkitgtk:browserOptions": { binary, args: ["--automation"] },
  })
  .build();
try {
  await driver.manage().setTimeouts({ script: 600_000, pageLoad: 60_000 });
  await driver.wait(async () => driver.executeScript("return document.readyState === 'complete' && !!window.vornexHost"), 60_000);
  const result = await driver.executeAsyncScript(
    `const [smallCalls, largeCalls, done] = arguments;
     const host = window.vornexHost;
     function stats(times) {
       times.sort((a, b) => a - b);
       const at = (q) => times[Math.min(times.length - 1, Math.ceil(q * times.length) - 1)];
       return { median: at(0.5), p99: at(0.99), calls: times.length };
     }
     // The page's clock ticks in whole milliseconds. A call starts right at a tick; after its
     // answer the page counts spins until the next tick, and the spin rate turns the count into
     // the part of a millisecond that was left.
     const nextTick = () => { const t = performance.now(); let spins = 0; while (performance.now() === t) spins++; return { t, spins }; };
     nextTick();
     const start = performance.now();
     let spins = 0;
     while (performance.now() - start < 200) spins++;
     const spinsPerMs = spins / 200;
     async function timed(n, call) {
       const times = [];
       for (let i = 0; i < n; i++) {
         nextTick();
         const t0 = performance.now();
         await call(i);
         const after = nextTick();
         times.push(after.t + 1 - Math.min(after.spins / spinsPerMs, 1) - t0);
       }
       return stats(times);
     }
     (async () => {
       // An estimate whose reply (get_estimate) is about 1 MiB of JSON text.
       const created = await host.invoke("create_estimate", { objectName: "Замер" });
       const id = created.estimate.id;
       const save = (nameLength) => host.invoke("save_estimate", { payload: {
         estimate: created.estimate, footer: created.footer,
         lines: Array.from({ length: 2000 }, (_, i) => ({ estimate_id: id, sort_order: i, line_type: "full",
                                                         name: "Штукатурка стен ".repeat(nameLength / 16) })) } });
       // UTF-8 bytes of the reply's JSON text; a name of 16 characters is 30 bytes.
       const size = async () => new TextEncoder().encode(JSON.stringify(await host.invoke("get_estimate", { id }))).length;
       await save(256);
       const perLine = (await size()) / 2000 - 256 / 16 * 30;
       await save(Math.round((1048576 / 2000 - perLine) / 30) * 16);
       const largeBytes = await size();

       const small = () => host.invoke("evaluate_formula_cmd", { expr: "1+1", vars: {} });
       await timed(500, small);
       const smallStats = await timed(smallCalls, small);
       const large = () => host.invoke("get_estimate", { id });
       await timed(5, large);
       const largeStats = await timed(largeCalls, large);
       return { small: smallStats, large: { ...largeStats, bytes: largeBytes } };
     })().then(done, (e) => done({ error: String(e) }));`,
    Number(smallCalls),
    Number(largeCalls),
  );
  if (result.error) throw new Error(result.error);
  const ms = (v) => `${v.toFixed(2)} ms`;
  console.log(`bridge round trip, small reply: median ${ms(result.small.median)}, p99 ${ms(result.small.p99)} over ${result.small.calls} calls`);
  console.log(`bridge round trip, ${(result.large.bytes / 1048576).toFixed(2)} MiB reply: median ${ms(result.large.median)}, p99 ${ms(result.large.p99)} over ${result.large.calls} calls`);
} finally {
  await driver.quit();
}
