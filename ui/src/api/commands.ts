import { invoke } from "./bridge";
import type {
  CatalogItem,
  EstimateData,
  EstimateRows,
  EstimateSummary,
  MemoryLineArgs,
  PollReply,
  PublishReply,
  SaveEstimatePayload,
} from "./types";

const orNull = <T>(value: T | null | undefined): T | null => value ?? null;

/** One wrapper per native command; replies are passed through untouched. */
export type KeptLine = [number, number] | [number, number, number | null];

export const CommandApi = {
  listEstimates: () => invoke<EstimateSummary[]>("list_estimates"),
  getEstimate: (id: number) => invoke<EstimateData>("get_estimate", { id }),
  /** Internal: `get_estimate` with the lines as rows of values, a third of the text to carry. */
  getEstimateRows: (id: number) => invoke<EstimateRows>("get_estimate_rows", { id }),
  createEstimate: (objectName: string) => invoke<EstimateData>("create_estimate", { objectName }),
  saveEstimate: (payload: SaveEstimatePayload) => invoke<EstimateData>("save_estimate", { payload }),
  /** Internal: the same save, sending only the lines not stored as they are ([id, sort_order] of those). */
  /** `kept`: [id, sort_order], or [id, sort_order, catalog_item_id] for a line the memory relinked. */
  saveEstimateChanges: (payload: SaveEstimatePayload, kept: KeptLine[]) =>
    invoke<EstimateData>("save_estimate_changes", { payload, kept }),
  deleteEstimate: (id: number) => invoke<null>("delete_estimate", { id }),
  duplicateEstimate: (id: number) => invoke<EstimateData>("duplicate_estimate", { id }),
  exportEstimateXlsx: (id: number, path: string) => invoke<null>("export_estimate_xlsx", { id, path }),
  exportEstimateCsv: (id: number, path: string) => invoke<null>("export_estimate_csv", { id, path }),
  exportEstimatePdf: (id: number, path: string, printFont?: string | null) =>
    invoke<null>("export_estimate_pdf", { id, path, printFont: orNull(printFont) }),
  importEstimateXlsx: (path: string) => invoke<number>("import_estimate_xlsx", { path }),
  listCatalog: (query?: string | null) => invoke<CatalogItem[]>("list_catalog", { query: orNull(query) }),
  searchCatalog: (query: string) => invoke<CatalogItem[]>("search_catalog", { query }),
  saveCatalogItem: (item: CatalogItem) => invoke<CatalogItem>("save_catalog_item", { item }),
  getCatalogItem: (id: number) => invoke<CatalogItem>("get_catalog_item", { id }),
  deleteCatalogItem: (id: number) => invoke<null>("delete_catalog_item", { id }),
  importCatalogXlsx: (path: string) => invoke<[number, number]>("import_catalog_xlsx", { path }),
  exportCatalogXlsx: (path: string) => invoke<null>("export_catalog_xlsx", { path }),
  mergeStandardCatalog: () => invoke<number>("merge_standard_catalog_cmd"),
  searchMemory: (query: string) => invoke<CatalogItem[]>("search_memory", { query }),
  saveToGlobalMemory: (
    name: string,
    unit?: string | null,
    price?: number | null,
    lineType?: string | null,
    category?: string | null,
    updatePrice?: boolean,
  ) =>
    invoke<CatalogItem>("save_to_global_memory", {
      name,
      unit: orNull(unit),
      price: orNull(price),
      lineType: orNull(lineType),
      category: orNull(category),
      updatePrice: updatePrice ?? false,
    }),
  /** Internal: `save_to_global_memory` for each line in one call; the items in line order. */
  saveLinesToGlobalMemory: (lines: MemoryLineArgs[]) => invoke<CatalogItem[]>("save_lines_to_global_memory", { lines }),
  importAllData: (path: string) => invoke<null>("import_all_data", { path }),
  exportEstimateVrnx: (id: number, path: string) => invoke<null>("export_estimate_vrnx", { id, path }),
  importEstimateVrnx: (path: string) => invoke<EstimateData>("import_estimate_vrnx", { path }),
  evaluateFormula: (expr: string, vars: Record<string, number>) =>
    invoke<number | null>("evaluate_formula_cmd", { expr, vars }),
  exportAllData: (path: string) => invoke<null>("export_all_data", { path }),
  openUrl: (url: string) => invoke<null>("open_external_url", { url }),
  proposalPublish: (snapshot: unknown, token?: string | null) =>
    invoke<PublishReply>("proposal_publish", { snapshot, token: orNull(token) }),
  proposalPoll: (token: string) => invoke<PollReply>("proposal_poll", { token }),
  proposalRevoke: (token: string) => invoke<null>("proposal_revoke", { token }),
  writeUtf8: (path: string, text: string) => invoke<null>("write_utf8", { path, text }),
};

/** The text of a rejected command or dialog: native errors arrive as plain strings. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
