import type { CatalogItem, LineCategory, LineType } from "../api/types";

export type TypeFilter = "all" | Exclude<LineType, "section">;
export type CategoryFilter = "all" | LineCategory;

export const typeFilters: ReadonlyArray<{ id: TypeFilter; label: string }> = [
  { id: "all", label: "Все типы" },
  { id: "full", label: "Полная" },
  { id: "fixed", label: "Фикс. сумма" },
  { id: "quantity_only", label: "Без цены" },
];

export const categoryFilters: ReadonlyArray<{ id: CategoryFilter; label: string }> = [
  { id: "all", label: "Все категории" },
  { id: "work", label: "Работы" },
  { id: "material", label: "Материалы" },
  { id: "equipment", label: "Техника" },
];

/** An item being edited: a new one has no id and none of the fields the native side fills in. */
export type EditedItem = Pick<CatalogItem, "name" | "unit" | "default_price" | "line_type" | "category"> &
  Partial<CatalogItem>;

export function newCatalogItem(): EditedItem {
  return { name: "", unit: "шт", default_price: 0, line_type: "full", category: "work" };
}

/** The loaded items the two filters let through; an item of another kind shows only under "all". */
export function shownItems(items: readonly CatalogItem[], type: TypeFilter, category: CategoryFilter): CatalogItem[] {
  return items.filter(
    (item) => (type === "all" || item.line_type === type) && (category === "all" || item.category === category),
  );
}

export function countText(shown: number, loaded: number): string {
  return shown === loaded ? `${shown} поз.` : `${shown} / ${loaded} поз.`;
}
