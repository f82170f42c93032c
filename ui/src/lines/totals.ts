// Live totals of the open estimate and the number and date texts of the whole interface.
import type { EstimateFooter } from "../api/types";
import type { EditorLine } from "./lineModel";

export interface EditorTotals {
  works: number;
  materials: number;
  equipment: number;
  delivery: number;
  extras: number;
  markup: number;
  grand: number;
  balance: number;
}

export interface ExtraRow {
  id: string;
  label: string;
  amount: number;
  enabled: boolean;
}

export const extraPresets = ["Вывоз мусора", "Подъём", "Проживание", "Непредвиденные"] as const;

export const DEFAULT_EXTRA_LABEL = "Доп. сумма";

export const markupDisplayNames: ReadonlyArray<readonly [string, string]> = [
  ["works", "работы"],
  ["materials", "материалы"],
  ["delivery", "доставка"],
  ["equipment", "техника"],
  ["advance", "аванс"],
  ["extras", "доп"],
];

type AmountFields = Pick<EditorLine, "line_type" | "quantity" | "unit_price" | "fixed_total">;
type TotalsLine = AmountFields & Pick<EditorLine, "category">;

export function lineAmount(line: AmountFields): number {
  switch (line.line_type) {
    case "section":
    case "quantity_only":
      return 0;
    case "fixed":
      return line.fixed_total ?? 0;
    default:
      return (line.quantity ?? 0) * (line.unit_price ?? 0);
  }
}

export function effectiveCategory(line: Pick<EditorLine, "category">): string {
  const category: string | null | undefined = line.category;
  // The usual words as they are, without a trimmed copy per line of a long estimate.
  if (category === "work" || category === "material" || category === "equipment") return category;
  return category?.trim() || "work";
}

const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function parseExtras(text: string | null | undefined): ExtraRow[] {
  if (!text || !text.trim()) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const rows: ExtraRow[] = [];
  for (const element of parsed) {
    if (typeof element !== "object" || element === null || Array.isArray(element)) continue;
    const e = element as Record<string, unknown>;
    if (typeof e.id !== "string" || typeof e.label !== "string") continue;
    rows.push({
      id: e.id,
      label: e.label,
      amount: isFiniteNumber(e.amount) ? e.amount : 0,
      enabled: e.enabled !== false,
    });
  }
  return rows;
}

export function writeExtras(rows: ExtraRow[]): string | null {
  if (rows.length === 0) return null;
  return JSON.stringify(rows.map(({ id, label, amount, enabled }) => ({ id, label, amount, enabled })));
}

export function sumExtras(rows: ExtraRow[]): number {
  let sum = 0;
  for (const row of rows) if (row.enabled) sum += row.amount;
  return sum;
}

export function newExtraRow(label: string = DEFAULT_EXTRA_LABEL): ExtraRow {
  const id =
    typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
      ? crypto.randomUUID()
      : `x-${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;
  return { id, label, amount: 0, enabled: true };
}

export function computeEditorTotals(lines: readonly TotalsLine[], footer: EstimateFooter, markup = 0): EditorTotals {
  let works = 0;
  let materials = 0;
  let equipment = 0;
  for (const line of lines) {
    const amount = lineAmount(line);
    const category = effectiveCategory(line);
    if (category === "material") materials += amount;
    else if (category === "equipment") equipment += amount;
    else works += amount;
  }
  if (footer.show_materials) materials += footer.materials;
  const delivery = footer.show_delivery ? footer.delivery : 0;
  const extras = sumExtras(parseExtras(footer.extras_json));
  return totalsWithMarkup({ works, materials, equipment, delivery, extras }, footer, markup);
}

/**
 * The totals of sums already added up with another markup: the same figures as
 * `computeEditorTotals` of their lines and footer, without going through the lines again.
 */
export function totalsWithMarkup(
  sums: Pick<EditorTotals, "works" | "materials" | "equipment" | "delivery" | "extras">,
  footer: EstimateFooter,
  markup: number,
): EditorTotals {
  const { works, materials, equipment, delivery, extras } = sums;
  const grand = works + materials + equipment + delivery + extras + markup;
  const balance = footer.show_advance ? grand - footer.advance : grand;
  return { works, materials, equipment, delivery, extras, markup, grand, balance };
}

const amountFormat = new Intl.NumberFormat("ru-RU", { minimumFractionDigits: 0, maximumFractionDigits: 2 });
const moneyFormat = new Intl.NumberFormat("ru-RU", { minimumFractionDigits: 2, maximumFractionDigits: 2 });

// Plain spaces copy and print without surprises.
const plainSpaces = (text: string) => text.replace(/[\u00a0\u202f]/g, " ");

export function formatAmount(n: number): string {
  return plainSpaces(amountFormat.format(n));
}

/** A line's sum in the grid: always two fraction digits. */
export function formatMoney(n: number): string {
  return plainSpaces(moneyFormat.format(n));
}

const dateTimeFormat = new Intl.DateTimeFormat("ru-RU", {
  day: "2-digit",
  month: "2-digit",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

export function formatDateTime(text: string): string {
  try {
    return dateTimeFormat.format(new Date(text));
  } catch {
    return text;
  }
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

export function replaceWholeWord(text: string, word: string, replacement: string): string {
  if (!word) return text;
  const pattern = new RegExp(`(?<![\\p{L}\\p{N}_])${escapeRegExp(word)}(?![\\p{L}\\p{N}_])`, "giu");
  return text.replace(pattern, () => replacement);
}

export function markupFormulaForDisplay(formula: string): string {
  return markupDisplayNames.reduce((text, [name, word]) => replaceWholeWord(text, name, word), formula);
}
