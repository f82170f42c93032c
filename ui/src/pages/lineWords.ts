import type { EstimateLine, LineCategory } from "../api/types";

// The labels and the empty line every page shares with the estimate editor.

export const lineCategories: readonly LineCategory[] = ["work", "material", "equipment"];

const CATEGORY_LABELS: Record<LineCategory, string> = {
  work: "Работа",
  material: "Материал",
  equipment: "Техника",
};

export function categoryLabel(category: string | null | undefined): string {
  return CATEGORY_LABELS[category as LineCategory] ?? CATEGORY_LABELS.work;
}

export function lineTypeLabel(lineType: string | null | undefined): string {
  if (lineType === "fixed") return "Фикс. сумма";
  if (lineType === "quantity_only") return "Без цены";
  return "Полная";
}

/** A line as it is sent before it was ever saved: no id, and only the keys that have a value. */
export type NewLine = Pick<EstimateLine, "estimate_id" | "sort_order" | "line_type" | "name"> &
  Partial<Omit<EstimateLine, "estimate_id" | "sort_order" | "line_type" | "name">>;

export function blankLine(estimateId: number, sortOrder: number): NewLine {
  return {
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
