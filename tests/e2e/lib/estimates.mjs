// Estimate records for the end-to-end tests, as `save_estimate` takes them.

/** A whole line of the estimate, every field set, so a test names only what its scene needs. */
export function lineRecord(estimateId, sortOrder, over = {}) {
  return {
    id: null, estimate_id: estimateId, sort_order: sortOrder, line_type: "full", name: "", unit: "шт",
    quantity: 1, unit_price: 0, fixed_total: null, catalog_item_id: null, name_bold: false, category: "work",
    format_json: null, sku: null, cost_price: null, formula: null, ...over,
  };
}
