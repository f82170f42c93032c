// Estimates for the proposal tests.
import type { EstimateData, EstimateLine } from "../api/types";

export const line = (over: Partial<EstimateLine>): EstimateLine => ({
  id: 1,
  estimate_id: 7,
  sort_order: 0,
  line_type: "full",
  name: "Работа",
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
});

export const estimateData = (lines: EstimateLine[], kp_json: string | null = null): EstimateData => ({
  estimate: {
    id: 7,
    object_name: "Дом",
    created_at: "",
    updated_at: "",
    mode: "private",
    mode_mask_json: null,
    calc_params_json: null,
    kp_json,
  },
  lines,
  footer: {
    estimate_id: 7,
    materials: 0,
    delivery: 0,
    advance: 0,
    show_materials: false,
    show_delivery: false,
    show_advance: false,
    markup_formula: null,
    extras_json: null,
  },
});
