// The estimate line model shared by the grid, the inputs, the catalogue page and the templates.
import { CommandApi } from "../api/commands";
import type { CatalogItem, Estimate, EstimateFooter, EstimateLine, LineCategory, MemoryLineArgs } from "../api/types";

/**
 * A line as the editor holds it: optional fields may be absent or null (both mean unset).
 * `key` names the line on this page only (set on load and creation, kept through undo, new on
 * duplicate); it is never sent to the native side.
 */
export type EditorLine = Pick<EstimateLine, "estimate_id" | "sort_order" | "line_type" | "name"> &
  Partial<Omit<EstimateLine, "estimate_id" | "sort_order" | "line_type" | "name">> & { key?: string };

export interface EditorData {
  estimate: Estimate;
  lines: EditorLine[];
  footer: EstimateFooter;
}

export type CategoryFilter = "all" | LineCategory;

export const lineCategories: readonly LineCategory[] = ["work", "material", "equipment"];

const CATEGORY_LABELS: Record<LineCategory, string> = {
  work: "Работа",
  material: "Материал",
  equipment: "Техника",
};

export function categoryLabel(category: string | null | undefined): string {
  return CATEGORY_LABELS[category as LineCategory] ?? CATEGORY_LABELS.work;
}

export function nextCategory(category: string | null | undefined): LineCategory {
  const at = lineCategories.indexOf(category as LineCategory);
  return lineCategories[(Math.max(at, 0) + 1) % lineCategories.length];
}

export function lineTypeLabel(lineType: string | null | undefined): string {
  if (lineType === "fixed") return "Фикс. сумма";
  if (lineType === "quantity_only") return "Без цены";
  return "Полная";
}

let keyCounter = 0;

/** A key no other line of this page carries. */
export function newLineKey(): string {
  keyCounter += 1;
  return `l${keyCounter}`;
}

/** The line with a key of its own (the same object when it has one). */
export function withKey(line: EditorLine): EditorLine {
  return line.key ? line : { ...line, key: newLineKey() };
}

export function blankLine(estimateId: number, sortOrder: number): EditorLine {
  return {
    key: newLineKey(),
    estimate_id: estimateId,
    sort_order: sortOrder,
    line_type: "full",
    name: "",
    unit: "шт",
    quantity: 1,
    unit_price: 0,
    category: "work",
  };
}

// The same words in the same order as the native classifier, so both sides agree on a name.
export const equipmentKeywords = [
  "экскаватор",
  "кран",
  "компрессор",
  "маш-час",
  "минипогрузчик",
  "бетононасос",
  "вышка",
  "аренда техники",
] as const;

export const workKeywords = [
  "установка",
  "монтаж",
  "прокладка",
  "вывод",
  "сверление",
  "вырезка",
  "расключение",
  "прозвонка",
  "подключение",
  "демонтаж",
  "штробление",
  "заземление",
  "сборка",
  "разводка",
  "устройство",
  "навеска",
  "обвязка",
  "перенос",
  "замена",
  "ревизия",
  "испытание",
  "наладка",
  "разметка",
  "обшивка",
  "покраска",
  "зачистка",
  "штукатурка",
  "стяжка",
  "кладка",
  "заливка",
  "пайка",
] as const;

export function guessCategory(name: string): LineCategory {
  const text = name.trim().toLowerCase();
  if (!text) return "work";
  if (equipmentKeywords.some((word) => text.includes(word))) return "equipment";
  if (workKeywords.some((word) => text.includes(word))) return "work";
  return "material";
}

type CatalogFields = Omit<EditorLine, "estimate_id" | "sort_order" | "key" | "id">;

export function catalogItemPatch(item: CatalogItem): CatalogFields {
  const common = {
    name: item.name,
    catalog_item_id: item.id ?? null,
    sku: item.sku ?? null,
    cost_price: item.cost_price ?? null,
    category: (item.category ? item.category : "work") as LineCategory,
  };
  if (item.line_type === "fixed") {
    return {
      ...common,
      line_type: "fixed",
      unit: null,
      quantity: null,
      unit_price: null,
      fixed_total: item.default_price ?? 0,
    };
  }
  if (item.line_type === "quantity_only") {
    return {
      ...common,
      line_type: "quantity_only",
      unit: item.unit ?? "шт",
      quantity: 1,
      unit_price: null,
      fixed_total: null,
    };
  }
  return {
    ...common,
    line_type: "full",
    unit: item.unit ?? "шт",
    quantity: 1,
    unit_price: item.default_price ?? 0,
    fixed_total: null,
  };
}

export function catalogItemToLine(item: CatalogItem, estimateId: number, sortOrder: number): EditorLine {
  return { key: newLineKey(), estimate_id: estimateId, sort_order: sortOrder, ...catalogItemPatch(item) };
}

/**
 * The patch written into a line that exists already, from a picked suggestion or from its
 * catalogue item after that was edited: the item's fields, but the quantity the crew measured
 * (and the line's formula, which the patch never touches) stay. A catalogue item has no
 * quantity, so it never replaces one. Given the item as the dialog read it, a price or unit the
 * dialog left as it was leaves the line's own as well, while the line keeps its type: a price
 * agreed for this job is not the catalogue's default, and saving the item for its name must not
 * put that default over it.
 */
export function catalogItemLinePatch(item: CatalogItem, line: EditorLine, before?: CatalogItem): CatalogFields {
  const patch = catalogItemPatch(item);
  if (patch.quantity != null && line.quantity != null) patch.quantity = line.quantity;
  const typeOf = (l: string | null | undefined) => (l === "fixed" || l === "quantity_only" ? l : "full");
  if (!before || typeOf(before.line_type) !== typeOf(item.line_type) || patch.line_type !== line.line_type)
    return patch;
  if ((before.default_price ?? null) === (item.default_price ?? null)) {
    if (patch.line_type === "fixed") patch.fixed_total = line.fixed_total;
    else if (patch.line_type === "full") patch.unit_price = line.unit_price;
  }
  if ((before.unit ?? null) === (item.unit ?? null) && patch.line_type !== "fixed") patch.unit = line.unit;
  return patch;
}

const nonZero = (n: number | null | undefined) => typeof n === "number" && Number.isFinite(n) && n !== 0;

/** The line carries money the crew entered: a price, a fixed sum or a cost. */
export function holdsOwnFigures(line: EditorLine): boolean {
  return nonZero(line.unit_price) || nonZero(line.fixed_total) || nonZero(line.cost_price);
}

export interface MemoryRecord {
  name: string;
  unit: string | null;
  price: number | null;
  lineType: "full" | "fixed" | "quantity_only";
  category: string;
}

const finiteOr0 = (n: number | null | undefined): number => (typeof n === "number" && Number.isFinite(n) ? n : 0);

export function lineToMemoryRecord(line: EditorLine): MemoryRecord | null {
  const name = line.name.trim();
  if (!name || line.line_type === "section") return null;
  const category = line.category ? line.category : guessCategory(name);
  if (line.line_type === "fixed") {
    return { name, unit: null, price: finiteOr0(line.fixed_total), lineType: "fixed", category };
  }
  const unit = line.unit ?? "шт";
  if (line.line_type === "quantity_only") return { name, unit, price: null, lineType: "quantity_only", category };
  return { name, unit, price: finiteOr0(line.unit_price), lineType: "full", category };
}

// Memory calls never overlap: the grid's row remembering and the saves share this queue.
let memoryQueue: Promise<unknown> = Promise.resolve();

/** For tests: a fresh queue, so a call left unanswered by one test does not hold the next. */
export function resetMemoryQueue(): void {
  memoryQueue = Promise.resolve();
}

function oneAtATime<T>(call: () => Promise<T>): Promise<T> {
  const result = memoryQueue.then(call, call);
  memoryQueue = result.catch(() => undefined);
  return result;
}

export async function rememberLine(line: EditorLine, updatePrice = false): Promise<CatalogItem | null> {
  const record = lineToMemoryRecord(line);
  if (!record) return null;
  return oneAtATime(() =>
    CommandApi.saveToGlobalMemory(
      record.name,
      record.unit,
      record.price,
      record.lineType,
      record.category,
      updatePrice,
    ),
  );
}

/** Remembers many lines in one native call, in the same queue; the items in record order. */
export function rememberRecords(records: MemoryRecord[], updatePrice = false): Promise<CatalogItem[]> {
  if (records.length === 0) return Promise.resolve([]);
  const lines: MemoryLineArgs[] = records.map((r) => ({ ...r, updatePrice }));
  return oneAtATime(() => CommandApi.saveLinesToGlobalMemory(lines));
}

/** The lines, each named one carrying the catalogue id the memory gave it; stops at a failure. */
export async function rememberLines(lines: EditorLine[]): Promise<EditorLine[]> {
  const result: EditorLine[] = [];
  for (const line of lines) {
    const item = await rememberLine(line);
    result.push(item && item.id ? { ...line, catalog_item_id: item.id } : line);
  }
  return result;
}

export function renumberLines<T extends { sort_order: number }>(lines: T[]): T[] {
  return lines.map((line, i) => (line.sort_order === i ? line : { ...line, sort_order: i }));
}

export function linesToSave(lines: EditorLine[]): EditorLine[] {
  return renumberLines(lines.filter((line) => line.name.trim() !== ""));
}

export function moveLine<T extends { sort_order: number }>(lines: T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= lines.length || to >= lines.length) return lines;
  const next = lines.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return renumberLines(next);
}

export function lineMatchesCategory(line: EditorLine, filter: CategoryFilter | string): boolean {
  if (filter === "all" || line.line_type === "section" || line.name.trim() === "") return true;
  return (line.category || "work") === filter;
}

// A byte that can end a name, so "line:" right after it is no reference of its own.
const continuesName = (c: string) => /[0-9A-Za-z_]/.test(c) || c.charCodeAt(0) >= 0x80;

/** The formula with `line:<id>.qty|price` references to a moved id renamed, as the native store does. */
export function rewriteLineReferences(formula: string, moved: Map<number, number>): string {
  return formula.replace(/line:(\d+)(?=\.(?:qty|price))/g, (whole, digits: string, at: number) => {
    if (at > 0 && continuesName(formula[at - 1])) return whole;
    const to = moved.get(Number(digits));
    return to === undefined ? whole : `line:${to}`;
  });
}

/**
 * For each live line, the place of the sent line of the same key, or -1. The live lines mostly
 * still stand in the order they were sent, with lines that were not sent among them: when every
 * sent line is met in order, that is the answer, without a map of a long estimate's keys.
 */
function sentPlaces(sent: readonly EditorLine[], live: readonly EditorLine[]): Int32Array {
  const places = new Int32Array(live.length).fill(-1);
  let next = 0;
  live.forEach((line, i) => {
    while (next < sent.length && !sent[next].key) next += 1;
    if (line.key && next < sent.length && sent[next].key === line.key) places[i] = next++;
  });
  while (next < sent.length && !sent[next].key) next += 1;
  if (next === sent.length) return places;
  const byKey = new Map<string, number>();
  sent.forEach((line, i) => {
    if (line.key) byKey.set(line.key, i);
  });
  live.forEach((line, i) => {
    places[i] = line.key ? (byKey.get(line.key) ?? -1) : -1;
  });
  return places;
}

/**
 * Merges a save's reply into the live lines. `sent` are the lines the save stored, in the order
 * of `reply`; each is paired with the live line of the same key, so rows inserted, deleted or
 * moved while the save ran keep their own ids. An id the native store replaced (one another
 * estimate owns) is adopted, and formulas referring to the old id follow it.
 */
export function mergeSavedLines(
  reply: EstimateLine[],
  sent: EditorLine[],
  live: EditorLine[],
  estimateId: number,
): EditorLine[] {
  if (live.length === 0) return [blankLine(estimateId, 0)];
  const sentAt = sentPlaces(sent, live);
  const moved = new Map<number, number>();
  const kept = new Set<number>();
  let lines = live.map((line, i) => {
    const at = sentAt[i];
    const pair = at >= 0 && reply[at] ? { sent: sent[at], reply: reply[at] } : undefined;
    let next = line;
    if (pair) {
      const replyId = pair.reply.id ?? null;
      let id = line.id ?? null;
      if (id == null) id = replyId;
      else if (replyId != null && id !== replyId && id === pair.sent.id) {
        moved.set(id, replyId);
        id = replyId;
      }
      if (id != null) kept.add(id);
      // A link found for the text that was sent does not belong to a name typed since.
      const catalog =
        line.catalog_item_id ?? (line.name === pair.sent.name ? (pair.reply.catalog_item_id ?? null) : null);
      if (id !== (line.id ?? null) || catalog !== (line.catalog_item_id ?? null)) {
        next = { ...line, id, catalog_item_id: catalog };
      }
    }
    return next.estimate_id === estimateId ? next : { ...next, estimate_id: estimateId };
  });
  for (const old of kept) moved.delete(old);
  if (moved.size > 0) {
    lines = lines.map((line) => {
      if (!line.formula) return line;
      const formula = rewriteLineReferences(line.formula, moved);
      return formula === line.formula ? line : { ...line, formula };
    });
  }
  return renumberLines(lines);
}
