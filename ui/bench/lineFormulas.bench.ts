// Recalculating an estimate whose 10,000 formula lines form one chain, each reading the next
// line's quantity, so the whole chain is walked before the first line is computed and every line
// gets a new quantity. Aim: under 20 ms.
//   "edit": the formulas were read before, as on every edit after the first;
//   "first": every formula text is new (building the 10,000 lines is timed with it).
import { bench, describe } from "vitest";
import type { EstimateLine } from "../src/api/types";
import { recalculateLineFormulas } from "../src/formulas";

const n = 10_000;
const calc = JSON.stringify({ room: { L: 4, W: 3, H: 2.5, doors: [{ w: 0.8, h: 2, count: 1 }] } });

function chain(tail: string): EstimateLine[] {
  return Array.from({ length: n }, (_, i) => ({
    id: i + 1,
    estimate_id: 1,
    sort_order: i,
    line_type: "full",
    name: `Позиция ${i + 1}`,
    unit: "шт",
    quantity: 0,
    unit_price: 100,
    fixed_total: null,
    catalog_item_id: null,
    name_bold: false,
    category: "work",
    format_json: null,
    sku: null,
    cost_price: null,
    formula: i + 1 < n ? `line:${i + 2}.qty + стены * 0.01${tail}` : "стены * 1.05",
  }));
}

const lines = chain("");
let run = 0;

describe("chain of 10,000 formula lines", () => {
  bench("edit", () => {
    recalculateLineFormulas(lines, calc);
  });
  bench("first", () => {
    run += 1;
    recalculateLineFormulas(chain(` + ${run}`), calc);
  });
  bench('building the lines of "first" alone', () => {
    run += 1;
    chain(` + ${run}`);
  });
});
