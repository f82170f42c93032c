// The proposal page as "Сохранить PDF" and "Сохранить HTML" build it from the saved estimate
// (the snapshot of its named lines, then the page's text), at 20 and at 20,000 lines: the time
// should grow with the lines and no faster.
import { bench, describe } from "vitest";
import type { EstimateLine } from "../src/api/types";
import { buildProposalSnapshot, proposalHtml, type ProposalEstimate } from "../src/proposal/proposal";

function estimate(n: number): ProposalEstimate {
  const lines: EstimateLine[] = Array.from({ length: n }, (_, i) => ({
    id: i + 1,
    estimate_id: 1,
    sort_order: i,
    line_type: i % 50 === 0 ? "section" : "full",
    name: `Позиция ${i + 1} <штукатурка>`,
    unit: "м²",
    quantity: 1 + (i % 7),
    unit_price: 100 + i,
    fixed_total: null,
    catalog_item_id: null,
    name_bold: false,
    category: "work",
    format_json: null,
    sku: null,
    cost_price: null,
    formula: null,
  }));
  return {
    estimate: { id: 1, object_name: "Офис", kp_json: null },
    lines,
    footer: {
      estimate_id: 1,
      materials: 0,
      delivery: 500,
      advance: 0,
      show_materials: false,
      show_delivery: true,
      show_advance: false,
      markup_formula: null,
      extras_json: null,
    },
  } as unknown as ProposalEstimate;
}

const stages = [
  { title: "Аванс", amount: 1000 },
  { title: "Остаток", amount: 2000 },
];
for (const n of [20, 20_000]) {
  const data = estimate(n);
  describe(`proposal page, ${n} lines`, () => {
    bench("snapshot and page text", () => {
      proposalHtml(buildProposalSnapshot(data, { title: "КП", stages }), null);
    });
  });
}
