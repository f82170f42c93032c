// Files in and out through the window's bridge: an exchange file written and read back, a backup
// restored over later changes, and the live file under another name left alone.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { launch, call } from "./lib/app.mjs";

const tmp = process.env.VORNEX_E2E_TMP;
const live = path.join(process.env.XDG_DATA_HOME, "com.kalvora.desktop", "kalvora.db");
let driver;
before(async () => { driver = await launch(); });
after(async () => { await driver?.quit(); });

const names = async () => (await call(driver, "list_estimates")).ok.map((e) => e.object_name).sort();

test("an estimate travels through an exchange file", async () => {
  const created = (await call(driver, "create_estimate", { objectName: "Дача у реки" })).ok;
  const file = path.join(tmp, "дача.vrnx");
  assert.deepEqual(await call(driver, "export_estimate_vrnx", { id: created.estimate.id, path: file }), { ok: null });
  assert.deepEqual([...fs.readFileSync(file).subarray(0, 10)], [0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff]);
  const imported = (await call(driver, "import_estimate_vrnx", { path: file })).ok;
  assert.equal(imported.estimate.object_name, "Дача у реки");
  assert.notEqual(imported.estimate.id, created.estimate.id);
});

test("a backup comes back over later changes, and the live file is never restored onto itself", async () => {
  const backup = path.join(tmp, "backup.db");
  assert.deepEqual(await call(driver, "export_all_data", { path: backup }), { ok: null });
  const before = await names();
  await call(driver, "create_estimate", { objectName: "Позже" });

  const link = path.join(tmp, "link.db");
  fs.symlinkSync(live, link);
  assert.deepEqual(await call(driver, "import_all_data", { path: link }), { ok: null });
  assert.equal(fs.existsSync(live + ".pre-restore"), false);

  fs.chmodSync(live, 0o640);
  assert.deepEqual(await call(driver, "import_all_data", { path: backup }), { ok: null });
  assert.deepEqual(await names(), before);
  // The old database goes once the restored one is open; nothing of the swap stays beside it.
  assert.deepEqual(fs.readdirSync(path.dirname(live)).filter((name) => /^\.?kalvora/.test(name)), ["kalvora.db"]);
  assert.equal(fs.statSync(live).mode & 0o777, 0o640);
  // The window goes on with the restored database.
  await call(driver, "create_estimate", { objectName: "После восстановления" });
  assert.ok((await names()).includes("После восстановления"));

  const notes = path.join(tmp, "notes.txt");
  fs.writeFileSync(notes, "не база");
  assert.deepEqual(await call(driver, "import_all_data", { path: notes }), { error: "это не резервная копия Vornex" });
  assert.ok((await names()).includes("После восстановления"));
});

test("a start after a restore stopped half way finds the database it had set aside", async () => {
  const expected = await names();
  await driver.quit();
  driver = undefined;
  // What a restore stopped in the middle of its swap left: the swap's marker, no live file, the
  // old one set aside, the copy it was moving in, and a temporary file of an export into the same
  // folder.
  fs.rmSync(live + ".pre-restore", { force: true });
  fs.renameSync(live, live + ".pre-restore");
  fs.writeFileSync(live + ".restoring", "");
  fs.writeFileSync(live + ".restore-a1B2c3", "SQLite format 3\0");
  fs.writeFileSync(path.join(path.dirname(live), ".kalvora-0badcafe.tmp"), "half");
  driver = await launch();
  assert.deepEqual(await names(), expected);
  const ours = fs.readdirSync(path.dirname(live)).filter((name) => /^\.?kalvora/.test(name));
  assert.deepEqual(ours, ["kalvora.db"]);
});

test("a database moved away starts afresh, whatever an older restore kept beside it", async () => {
  await driver.quit();
  driver = undefined;
  fs.copyFileSync(live, live + ".pre-restore");
  fs.renameSync(live, path.join(tmp, "moved-away.db"));
  driver = await launch();
  assert.deepEqual(await names(), []);
  assert.ok(fs.existsSync(live + ".pre-restore"));
});
