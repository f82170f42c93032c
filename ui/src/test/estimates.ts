// Whole estimate and catalogue records for interface tests: every field set, so a test names only
// what it checks.
import type { CatalogItem, Estimate, EstimateData, EstimateFooter, EstimateLine } from "../api/types";

export function testEstimateHeader(id: number, over: Partial<Estimate> = {}): Estimate {
  return {
    id,
    object_name: `Объект ${id}`,
    created_at: "",
    updated_at: "",
    mode: "simple",
    mode_mask_json: null,
    calc_params_json: null,
    kp_json: null,
    ...over,
  };
}

export function testLine(over: Partial<EstimateLine> = {}): EstimateLine {
  return {
    id: null,
    estimate_id: 1,
    sort_order: 0,
    line_type: "full",
    name: "",
    unit: "шт",
    quantity: 1,
    unit_price: 0,
    fixed_total: null,
    catalog_item_id: null,
    name_bold: false,
    category: "work",
    format_json: null,
    sku: null,
    cost_price: null,
    formula: null,
    ...over,
  };
}

export function testFooter(estimateId = 1, over: Partial<EstimateFooter> = {}): EstimateFooter {
  return {
    estimate_id: estimateId,
    materials: 0,
    delivery: 0,
    advance: 0,
    show_materials: false,
    show_delivery: false,
    show_advance: false,
    markup_formula: null,
    extras_json: null,
    ...over,
  };
}

/** An estimate whose lines are numbered in order and belong to it. */
export function testEstimate(id: number, lines: Partial<EstimateLine>[], header: Partial<Estimate> = {}): EstimateData {
  return {
    estimate: testEstimateHeader(id, header),
    lines: lines.map((l, i) => testLine({ estimate_id: id, sort_order: i, ...l })),
    footer: testFooter(id),
  };
}

export function testCatalogItem(over: Partial<CatalogItem> = {}): CatalogItem {
  return {
    id: 1,
    name: "",
    unit: "шт",
    default_price: 0,
    line_type: "full",
    category: "work",
    usage_count: 0,
    last_used: null,
    sku: null,
    cost_price: null,
    ...over,
  };
}
