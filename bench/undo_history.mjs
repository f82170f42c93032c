// 50 undo steps of a 2,000-line estimate, each step one typed quantity, held by the editor's
// history: the heap it keeps with whole JSON copies of every state (the written form) and with
// the history's shared lines. Both run in this process, one after the other.
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const ui = fileURLToPath(new URL("../ui/", import.meta.url));
const jiti = createRequire(ui + "package.json")("jiti")(ui, { interopDefault: true });
const { emptyHistory, jsonCopy, recordHistory, HISTORY_LIMIT, GROUP_MS } = jiti("./src/editor/undoHistory.ts");

const LINES = 2000;
function estimate() {
  const lines = Array.from({ length: LINES }, (_, i) => ({
    key: `l${i}`, id: 1000 + i, estimate_id: 1, sort_order: i, line_type: "full",
    name: `Штукатурка стен гипсовой смесью, позиция ${i}`, unit: "м²", quantity: 12.5 + i, unit_price: 450,
    fixed_total: null, catalog_item_id: 40 + i, name_bold: false, category: "work", format_json: null,
    sku: null, cost_price: null, formula: null,
  }));
  return { estimate: { id: 1, object_name: "Офис", created_at: "", updated_at: "", mode: "simple",
    mode_mask_json: null, calc_params_json: null, kp_json: null }, lines, footer: { estimate_id: 1,
    materials: 0, delivery: 0, advance: 0, show_materials: true, show_delivery: true, show_advance: true,
    markup_formula: null, extras_json: null } };
}

function heap() {
  for (let i = 0; i < 4; i++) globalThis.gc();
  return process.memoryUsage().heapUsed;
}

// The history after 60 steps (50 kept), as the editor records them: each edit replaces one line.
function run(copy) {
  let state = estimate();
  const before = heap();
  const history = emptyHistory();
  const started = performance.now();
  for (let step = 1; step <= HISTORY_LIMIT + 10; step++) {
    if (copy === "whole") {
      history.past.push(jsonCopy(state));
      if (history.past.length > HISTORY_LIMIT) history.past.shift();
    } else {
      recordHistory(history, state, step * GROUP_MS);
    }
    const row = (step * 37) % LINES;
    state = { ...state, lines: state.lines.map((l, i) => (i === row ? { ...l, quantity: step } : l)) };
  }
  const ms = (performance.now() - started) / (HISTORY_LIMIT + 10);
  const held = heap() - before;
  if (history.past.length !== HISTORY_LIMIT) throw new Error("history length");
  return { held, ms, keep: [history, state] };
}

const mb = (n) => `${(n / 1048576).toFixed(1)} MB`;
const whole = run("whole");
const wholeHeld = whole.held;
whole.keep = null;
const shared = run("shared");
console.log(`undo history, 50 steps of ${LINES} lines: whole copies ${mb(wholeHeld)} (${whole.ms.toFixed(1)} ms a step), shared lines ${mb(shared.held)} (${shared.ms.toFixed(1)} ms a step); ratio ${(wholeHeld / shared.held).toFixed(1)}×`);
