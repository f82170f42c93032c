import type { CSSProperties } from "react";
import type { ModeMask } from "../api/types";

/** One column of the estimate grid as the user arranged it. */
export interface GridColumn {
  id: string;
  title: string;
  visible: boolean;
  /** CSS pixels; the name column has none and takes the remaining width. */
  width?: number;
}

const DEFAULTS: readonly GridColumn[] = [
  { id: "num", title: "№", visible: true, width: 44 },
  { id: "name", title: "Наименование", visible: true },
  { id: "sku", title: "Артикул", visible: true, width: 88 },
  { id: "cost", title: "Себест.", visible: true, width: 88 },
  { id: "unit", title: "Ед.", visible: true, width: 88 },
  { id: "qty", title: "Объем", visible: true, width: 80 },
  { id: "price", title: "Цена", visible: true, width: 88 },
  { id: "total", title: "Сумма", visible: true, width: 88 },
  { id: "type", title: "Тип", visible: true, width: 96 },
  { id: "actions", title: "", visible: true, width: 44 },
];

// A stored column without a width falls back to its default width.
const FALLBACK_WIDTHS: Record<string, number | undefined> = Object.fromEntries(DEFAULTS.map((c) => [c.id, c.width]));

// Widths and titles of an earlier grid layout, replaced by the current defaults when read.
const LEGACY_WIDTHS: Record<string, number> = { unit: 72, qty: 88, price: 104, total: 104, actions: 52 };
const LEGACY_TITLES: Record<string, Record<string, string>> = {
  unit: { "Ед.изм.": "Ед." },
  price: { Стоимость: "Цена" },
};

const NAME_MIN_WIDTH = 160;

export function defaultColumns(): GridColumn[] {
  return DEFAULTS.map((c) => ({ ...c }));
}

/** Turns a stored column list into a complete, valid one (unknown ids dropped, missing appended). */
export function normalizeColumns(stored: unknown): GridColumn[] {
  if (!Array.isArray(stored) || stored.length === 0) return defaultColumns();
  const result: GridColumn[] = [];
  const seen = new Set<string>();
  for (const entry of stored) {
    if (typeof entry !== "object" || entry === null) continue;
    const raw = entry as Record<string, unknown>;
    const base = DEFAULTS.find((c) => c.id === raw.id);
    // A repeated id would draw the same column twice; the first entry wins.
    if (!base || seen.has(base.id)) continue;
    seen.add(base.id);
    const column: GridColumn = { ...base };
    if (typeof raw.title === "string" && raw.title.trim() !== "") {
      column.title = LEGACY_TITLES[base.id]?.[raw.title] ?? raw.title;
    }
    column.visible = Boolean(raw.visible);
    const width = raw.width;
    if (typeof width === "number" && Number.isFinite(width) && width !== LEGACY_WIDTHS[base.id]) {
      column.width = width;
    }
    result.push(column);
  }
  for (const base of DEFAULTS) if (!seen.has(base.id)) result.push({ ...base });
  return result;
}

/** Swaps the column with the one `delta` places away; the same list when that is impossible. */
export function moveColumn(columns: GridColumn[], id: string, delta: number): GridColumn[] {
  const from = columns.findIndex((c) => c.id === id);
  const to = from + delta;
  if (from < 0 || to < 0 || to >= columns.length) return columns;
  const next = columns.slice();
  [next[from], next[to]] = [next[to], next[from]];
  return next;
}

export function columnWidthStyle(column: GridColumn): CSSProperties | undefined {
  if (column.id === "name") return { minWidth: column.width ?? NAME_MIN_WIDTH };
  const width = column.width ?? FALLBACK_WIDTHS[column.id];
  return width === undefined ? undefined : { width, minWidth: width, maxWidth: width };
}

/** Hides the article and cost columns when the estimate's layers leave them out. */
export function columnsForMask(columns: GridColumn[], mask: ModeMask): GridColumn[] {
  if (mask.skuCost) return columns;
  return columns.map((c) => (c.id === "sku" || c.id === "cost" ? { ...c, visible: false } : c));
}
