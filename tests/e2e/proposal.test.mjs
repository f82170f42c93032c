import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { launch, call, programOutput } from "./lib/app.mjs";

// The proposal service stand-in: answers from `answer`, records what it was sent, and can hold
// an answer back until `release` is called.
const seen = [];
let answer = () => ({ status: 200, body: "{}" });
let held = null;
const server = createServer((request, response) => {
  let body = "";
  request.on("data", (chunk) => (body += chunk));
  request.on("end", async () => {
    seen.push({ method: request.method, path: request.url, body });
    if (held) await held.promise;
    const { status, body: text } = answer(request);
    response.writeHead(status, { "Content-Type": "application/json" });
    response.end(text);
  });
});
function hold() {
  let release;
  held = { promise: new Promise((resolve) => (release = resolve)) };
  return () => {
    held = null;
    release();
  };
}

let driver;
before(async () => {
  await new Promise((resolve) => server.listen(Number(process.env.VORNEX_E2E_SITE_PORT), "127.0.0.1", resolve));
  driver = await launch();
});
after(async () => {
  await driver?.quit();
  server.close();
});

const site = `http://127.0.0.1:${process.env.VORNEX_E2E_SITE_PORT}`;

test("publish, poll and revoke reach the service from the window", async () => {
  answer = () => ({ status: 200, body: JSON.stringify({ ok: true, token: "e2e1" }) });
  const published = await call(driver, "proposal_publish", { snapshot: { title: "T", object_name: "O" }, token: null });
  assert.deepEqual(published, { ok: { token: "e2e1", url: `${site}/p/e2e1` } });
  assert.equal(seen.at(-1).path, "/api/proposals");
  assert.equal(seen.at(-1).body, '{"snapshot":{"object_name":"O","title":"T"},"ticket":"e2e-ticket","token":null}');

  answer = () => ({ status: 200, body: JSON.stringify({ decision: { status: "approved" }, comments: [] }) });
  const polled = await call(driver, "proposal_poll", { token: "e2e1" });
  assert.deepEqual(polled.ok, { ok: true, revoked: false, comments: [], decision: { status: "approved" }, snapshot: null });

  answer = () => ({ status: 200, body: JSON.stringify({ ok: false, reason: "уже отозвана" }) });
  assert.deepEqual(await call(driver, "proposal_revoke", { token: "e2e1" }), { error: "уже отозвана" });
  assert.ok(!programOutput().includes("e2e-ticket"), "the key showed up in the program's output");
});

test("the window keeps answering while the service is slow", async () => {
  const release = hold();
  answer = () => ({ status: 200, body: JSON.stringify({ ok: true, token: "slow" }) });
  const slow = call(driver, "proposal_publish", { snapshot: {} });
  await new Promise((resolve) => setTimeout(resolve, 300));
  // Another command, the database's included, is answered while the exchange waits.
  assert.deepEqual(await call(driver, "evaluate_formula_cmd", { expr: "1+1", vars: {} }, 5_000), { ok: 2 });
  assert.ok(Array.isArray((await call(driver, "list_estimates", {}, 5_000)).ok));
  release();
  assert.deepEqual(await slow, { ok: { token: "slow", url: `${site}/p/slow` } });
});
