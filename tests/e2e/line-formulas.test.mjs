// Line formulas in the real window: the calculators feed a line's quantity, other lines follow
// it, and references between lines survive saving, reloading and duplicating the estimate.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, call, timeout } from "./lib/app.mjs";

let driver;
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

async function ok(name, args) {
  const reply = await call(driver, name, args);
  assert.ok("ok" in reply, `${name}: ${JSON.stringify(reply)}`);
  return typeof reply.ok === "string" ? JSON.parse(reply.ok) : reply.ok;
}

function line(estimateId, sortOrder, name, quantity, formula = null) {
  return {
    id: null, estimate_id: estimateId, sort_order: sortOrder, line_type: "full", name, unit: "м2",
    quantity, unit_price: 100, fixed_total: null, catalog_item_id: null, name_bold: false,
    category: "work", format_json: null, sku: null, cost_price: null, formula,
  };
}

test("a duplicated estimate's formula refers to the copy of its line", async () => {
  const created = await ok("create_estimate", { objectName: "Формулы" });
  const id = created.estimate.id;
  const first = await ok("save_estimate", {
    payload: { estimate: created.estimate, lines: [line(id, 0, "Штукатурка", 10), line(id, 1, "Грунтовка", 0)], footer: created.footer },
  });
  const [a, b] = first.lines;
  const second = await ok("save_estimate", {
    payload: { estimate: first.estimate, lines: [a, { ...b, formula: `line:${a.id}.qty * 2` }], footer: first.footer },
  });
  assert.deepEqual(second.lines.map((l) => [l.id, l.formula]), [[a.id, null], [b.id, `line:${a.id}.qty * 2`]]);

  const copy = await ok("duplicate_estimate", { id });
  const [copyA, copyB] = copy.lines;
  assert.notEqual(copyA.id, a.id);
  assert.equal(copyB.formula, `line:${copyA.id}.qty * 2`);
  const reread = await ok("get_estimate", { id: copy.estimate.id });
  assert.equal(reread.lines[1].formula, `line:${reread.lines[0].id}.qty * 2`);
});
