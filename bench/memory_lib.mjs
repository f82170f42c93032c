// What the memory benches read of this run's program: the resident size of its web process
// (from /proc), the page's JavaScript heap after the latest full collection (from the engine's
// own collection log, JSC_logGC) and a probe in the page that counts elements, removed elements
// still alive, listeners and timers. Shared by bench/editor_memory.mjs and bench/editor_day.mjs.
import { closeSync, openSync, readSync, readFileSync, readdirSync, fstatSync } from "node:fs";
import { driverLog } from "../tests/e2e/lib/app.mjs";

function procStatus(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, "utf8");
  } catch {
    return "";
  }
}
const field = (status, name) => status.match(new RegExp(`^${name}:\\s*(.*)$`, "m"))?.[1]?.trim();
// This run's program: the kalvora process started with this run's temporary folder (other
// programs, other developers' tests among them, may run on the machine at the same time).
const runTmp = `VORNEX_E2E_TMP=${process.env.VORNEX_E2E_TMP}`;
function ownProgram(pid) {
  try {
    return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(runTmp);
  } catch {
    return false;
  }
}
// Private dirty pages and swap, in kB: the size the engine's own memory-pressure watch compares
// with its limit (shared libraries and clean file pages are not in it).
function privateDirty(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    return ["Private_Dirty", "Swap"].reduce((sum, name) => sum + Number.parseInt(field(rollup, name) ?? "0", 10), 0);
  } catch {
    return 0;
  }
}
// Resident sizes of its web processes, in MB: all, anonymous (the heaps), and file-backed.
export function webProcessRss() {
  const pids = readdirSync("/proc").filter((p) => /^\d+$/.test(p));
  const programs = new Set(pids.filter((p) => field(procStatus(p), "Name") === "kalvora" && ownProgram(p)));
  const kb = { rss: 0, anon: 0, file: 0, dirty: 0, processes: 0 };
  for (const p of pids) {
    const status = procStatus(p);
    if (!field(status, "Name")?.startsWith("WebKitWebProces") || !programs.has(field(status, "PPid"))) continue;
    const read = (name) => Number.parseInt(field(status, name) ?? "0", 10);
    kb.rss += read("VmRSS");
    kb.anon += read("RssAnon");
    kb.file += read("RssFile") + read("RssShmem");
    kb.dirty += privateDirty(p);
    kb.processes += 1;
    if (process.env.VORNEX_BENCH_SMAPS) kb.pid = p;
  }
  return {
    pid: kb.pid, rss: kb.rss / 1024, anon: kb.anon / 1024, file: kb.file / 1024, dirty: kb.dirty / 1024,
    processes: kb.processes,
  };
}

/** The lowest resident size over `windowMs` after `idleMs` of rest (the collector and the
 * scavenger give memory back on timers while the page is idle). */
export async function lowestRss(driver, idleMs, windowMs) {
  await driver.sleep(idleMs);
  let low = null;
  for (let t = 0; t < windowMs; t += 200) {
    const now = webProcessRss();
    if (!low || now.rss < low.rss) low = now;
    await driver.sleep(200);
  }
  return low;
}

// The collection log: "[GC<vm>: START M 20693kb => FullCollection, …" and, when that collection
// ends, "… => 2918kb, p=…". Per engine instance, the heap after its latest full collection; the
// page's own instance has the largest (the others are the workers').
const logged = { offset: 0, rest: "", kind: new Map(), afterFull: new Map(), latest: new Map(), fullCollections: 0 };
export function readCollectionLog() {
  const fd = openSync(driverLog, "r");
  try {
    const size = fstatSync(fd).size;
    const buffer = Buffer.alloc(size - logged.offset);
    readSync(fd, buffer, 0, buffer.length, logged.offset);
    logged.offset = size;
    const lines = (logged.rest + buffer.toString("latin1")).split("\n");
    logged.rest = lines.pop();
    for (const line of lines) {
      const start = line.match(/\[GC<(\w+)>: START \S+ (\d+)kb => (\w+)Collection/);
      if (start) {
        logged.kind.set(start[1], start[3]);
        logged.latest.set(start[1], Number(start[2]) / 1024);
      }
      const end = line.match(/\[GC<(\w+)>:.* => (\d+)kb, p=.*END\]/);
      if (end && logged.kind.get(end[1]) === "Full") {
        logged.afterFull.set(end[1], Number(end[2]) / 1024);
        logged.fullCollections += 1;
      }
      if (end) logged.latest.set(end[1], Number(end[2]) / 1024);
    }
  } finally {
    closeSync(fd);
  }
  return logged.afterFull.size ? Math.max(...logged.afterFull.values()) : NaN;
}
/** Full collections logged so far, and the largest instance's heap at its latest collection
 * (start or end), in MB: read after readCollectionLog. */
export const fullCollections = () => logged.fullCollections;
export const latestHeap = () => (logged.latest.size ? Math.max(...logged.latest.values()) : NaN);

// Counts what the page holds; installed once, before the editor is first opened.
export const installProbe = (driver) =>
  driver.executeScript(`
    if (window.__memoryProbe) return;
    const probe = { listeners: new Map(), timers: new Set(), removed: [] };
    for (const target of [window, document]) probe.listeners.set(target, new Set());
    const key = (type, fn, options) => {
      const capture = typeof options === "boolean" ? options : !!options?.capture;
      return { type: type + (capture ? " capture" : ""), fn };
    };
    const add = EventTarget.prototype.addEventListener;
    const remove = EventTarget.prototype.removeEventListener;
    const registered = (target) => probe.listeners.get(target);
    EventTarget.prototype.addEventListener = function (type, fn, options) {
      const set = registered(this);
      if (set && fn) {
        const k = key(type, fn, options);
        if (![...set].some((e) => e.type === k.type && e.fn === k.fn)) set.add(k);
      }
      return add.call(this, type, fn, options);
    };
    EventTarget.prototype.removeEventListener = function (type, fn, options) {
      const set = registered(this);
      if (set) {
        const k = key(type, fn, options);
        for (const e of set) if (e.type === k.type && e.fn === k.fn) set.delete(e);
      }
      return remove.call(this, type, fn, options);
    };
    const setT = window.setTimeout, clearT = window.clearTimeout;
    const setI = window.setInterval, clearI = window.clearInterval;
    window.setTimeout = function (fn, ms, ...args) {
      const id = setT.call(window, (...a) => { probe.timers.delete(id); typeof fn === "function" && fn(...a); }, ms, ...args);
      probe.timers.add(id);
      return id;
    };
    window.clearTimeout = function (id) { probe.timers.delete(id); return clearT.call(window, id); };
    window.setInterval = function (...args) { const id = setI.apply(window, args); probe.timers.add(id); return id; };
    window.clearInterval = function (id) { probe.timers.delete(id); return clearI.call(window, id); };
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.removedNodes) if (n.nodeType === 1) probe.removed.push(new WeakRef(n));
    }).observe(document, { childList: true, subtree: true });
    window.__memoryProbe = probe;`);

export const readProbe = (driver) =>
  driver.executeScript(`
    const probe = window.__memoryProbe;
    probe.removed = probe.removed.filter((ref) => { const n = ref.deref(); return n && !n.isConnected; });
    const listeners = (target) => probe.listeners.get(target).size;
    return {
      elements: document.getElementsByTagName("*").length,
      detached: probe.removed.length,
      windowListeners: listeners(window),
      documentListeners: listeners(document),
      timers: probe.timers.size,
    };`);

