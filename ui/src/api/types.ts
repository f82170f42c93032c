// JSON shapes exchanged with native code (records as the native side writes them).

export type LineType = "full" | "fixed" | "quantity_only" | "section";
export type LineCategory = "work" | "material" | "equipment";
export type EstimateMode = "simple" | "private" | "government" | "custom";

export interface Estimate {
  id: number;
  object_name: string;
  created_at: string;
  updated_at: string;
  mode: EstimateMode;
  mode_mask_json: string | null;
  calc_params_json: string | null;
  kp_json: string | null;
}

export interface EstimateLine {
  id: number | null;
  estimate_id: number;
  sort_order: number;
  line_type: LineType;
  name: string;
  unit: string | null;
  quantity: number | null;
  unit_price: number | null;
  fixed_total: number | null;
  catalog_item_id: number | null;
  name_bold: boolean;
  category: LineCategory;
  format_json: string | null;
  sku: string | null;
  cost_price: number | null;
  formula: string | null;
}

/** `get_estimate_rows`: an estimate with each line as the row of its values under `fields`. */
export interface EstimateRows {
  estimate: Estimate;
  footer: EstimateFooter;
  fields: string[];
  rows: unknown[][];
}

export interface EstimateFooter {
  estimate_id: number;
  materials: number;
  delivery: number;
  advance: number;
  show_materials: boolean;
  show_delivery: boolean;
  show_advance: boolean;
  markup_formula: string | null;
  extras_json: string | null;
}

export interface EstimateData {
  estimate: Estimate;
  lines: EstimateLine[];
  footer: EstimateFooter;
}

export type SaveEstimatePayload = EstimateData;

export interface EstimateSummary {
  id: number;
  object_name: string;
  created_at: string;
  updated_at: string;
  total: number;
  mode: string;
}

/** One line for `save_lines_to_global_memory`: the arguments of `save_to_global_memory`. */
export interface MemoryLineArgs {
  name: string;
  unit: string | null;
  price: number | null;
  lineType: string | null;
  category: string | null;
  updatePrice: boolean;
}

export interface CatalogItem {
  id: number | null;
  name: string;
  unit: string | null;
  default_price: number | null;
  line_type: LineType;
  category: string;
  usage_count: number;
  last_used: string | null;
  sku: string | null;
  cost_price: number | null;
}

export interface ModeMask {
  skuCost: boolean;
  calculators: boolean;
  proposal: boolean;
  governmentEngine: boolean;
}

export interface PublishReply {
  token: string;
  url: string;
}

export interface PollReply {
  ok: boolean;
  revoked: boolean;
  comments: unknown;
  decision: unknown;
  snapshot: unknown;
}
