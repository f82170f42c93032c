import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { launch, call } from "./lib/app.mjs";
import { lineRecord } from "./lib/estimates.mjs";

let driver;
let folder;
before(async () => {
  driver = await launch();
  folder = mkdtempSync(join(process.env.VORNEX_E2E_TMP, "exports-"));
});
after(async () => { await driver?.quit(); });

// What the export menu does after the save dialog: the page asks for each file by path.
test("an estimate saved from the page exports to PDF, XLSX and CSV", async () => {
  const created = (await call(driver, "create_estimate", { objectName: "Дача в Песках" })).ok;
  const id = created.estimate.id;
  const line = lineRecord(id, 0, { name: "Покраска стен", unit: "м2", quantity: 20, unit_price: 350 });
  const saved = await call(driver, "save_estimate",
                           { payload: { estimate: created.estimate, lines: [line], footer: created.footer } });
  assert.equal(saved.error, undefined);

  const pdf = join(folder, "Дача.pdf");
  assert.deepEqual(await call(driver, "export_estimate_pdf", { id, path: pdf, printFont: "Georgia" }), { ok: null });
  const text = execFileSync("pdftotext", [pdf, "-"], { encoding: "utf8" });
  assert.match(text, /Дача в Песках/);
  assert.match(text, /1 \| Покраска стен \| м2 \| 20 \| 350 \| 7000/);
  assert.match(execFileSync("pdffonts", [pdf], { encoding: "utf8" }), /FreeSerif +CID TrueType +Identity-H +yes/);

  const xlsx = join(folder, "Дача.xlsx");
  assert.deepEqual(await call(driver, "export_estimate_xlsx", { id, path: xlsx }), { ok: null });
  assert.equal(readFileSync(xlsx).subarray(0, 2).toString(), "PK");

  const csv = join(folder, "Дача.csv");
  assert.deepEqual(await call(driver, "export_estimate_csv", { id, path: csv }), { ok: null });
  assert.equal(readFileSync(csv, "utf8").split("\n")[1], "1;Покраска стен;м2;20;350;7000");

  // A failed export answers the system's text and leaves the older file alone.
  writeFileSync(join(folder, "old.csv"), "older");
  assert.deepEqual(await call(driver, "export_estimate_csv", { id: id + 100, path: join(folder, "old.csv") }),
                   { error: "Query returned no rows" });
  assert.deepEqual(await call(driver, "export_estimate_csv", { id, path: join(folder, "нет", "a.csv") }),
                   { error: "No such file or directory (os error 2)" });
  assert.equal(readFileSync(join(folder, "old.csv"), "utf8"), "older");
  assert.deepEqual(readdirSync(folder).sort(), ["old.csv", "Дача.csv", "Дача.pdf", "Дача.xlsx"].sort());
});
