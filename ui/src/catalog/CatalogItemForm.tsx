import type { CatalogItem } from "../api/types";
import { DecimalInput } from "../inputs/DecimalInput";
import { UnitInput } from "../inputs/UnitInput";
import { categoryLabel, lineCategories } from "../lines/lineModel";
import { typeFilters, type EditedItem } from "./catalogView";

/**
 * Where the form stands: "dialog" inside the panel the editor opens over the page, with a
 * heading and the fields one under another; "panel" on the catalogue page above its list, the
 * fields in one wrapping row.
 */
export type CatalogFormPlacement = "dialog" | "panel";

interface CatalogItemFormProps<T extends EditedItem> {
  placement: CatalogFormPlacement;
  item: T;
  /** Every change of a field gives a copy of the item with the new value. */
  onChange: (item: T) => void;
  onSave: () => void;
  onCancel: () => void;
  /** "Сохранить" is disabled while the owner saves. */
  saving?: boolean;
}

const itemTypes = typeFilters.filter((f) => f.id !== "all");

const looks = {
  dialog: {
    field: "grid gap-1",
    name: "grid gap-1",
    unit: "grid gap-1",
    price: "grid gap-1",
    priceLabel: "Цена по умолчанию",
    save: "rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50",
    cancel: "rounded border px-3 py-1",
  },
  panel: {
    field: "flex flex-col gap-1 text-xs text-[var(--text-muted)]",
    name: "flex min-w-[200px] flex-1 flex-col gap-1 text-xs text-[var(--text-muted)]",
    unit: "flex w-[9rem] flex-col gap-1 text-xs text-[var(--text-muted)]",
    price: "flex w-[7rem] flex-col gap-1 text-xs text-[var(--text-muted)]",
    priceLabel: "Цена",
    save: "btn-primary",
    cancel: "btn-secondary",
  },
} as const;

/** The fields of one catalogue item and its "Сохранить" and "Отмена"; the owner keeps the item. */
export function CatalogItemForm<T extends EditedItem>({
  placement,
  item,
  onChange,
  onSave,
  onCancel,
  saving,
}: CatalogItemFormProps<T>) {
  const look = looks[placement];
  const change = (patch: Partial<EditedItem>) => onChange({ ...item, ...patch });
  // An unset or unknown type shows as a full line, an unset or unknown category as work.
  const lineType = item.line_type || "full";
  const shownType = itemTypes.some((f) => f.id === lineType) ? lineType : "full";
  const shownCategory = lineCategories.includes(item.category as never) ? item.category : "work";

  const fields = (
    <>
      <label className={look.name}>
        Наименование
        <input autoFocus value={item.name} onChange={(e) => change({ name: e.target.value })} />
      </label>
      <label className={look.unit}>
        Ед.изм.
        <UnitInput value={item.unit ?? ""} onChange={(unit) => change({ unit })} />
      </label>
      <label className={look.field}>
        Тип
        <select value={shownType} onChange={(e) => change({ line_type: e.target.value as CatalogItem["line_type"] })}>
          {itemTypes.map((f) => (
            <option key={f.id} value={f.id}>
              {f.label}
            </option>
          ))}
        </select>
      </label>
      <label className={look.field}>
        Категория
        <select value={shownCategory} onChange={(e) => change({ category: e.target.value })}>
          {lineCategories.map((c) => (
            <option key={c} value={c}>
              {categoryLabel(c)}
            </option>
          ))}
        </select>
      </label>
      <label className={look.price}>
        {lineType === "fixed" ? "Сумма" : look.priceLabel}
        <DecimalInput value={item.default_price ?? 0} onValue={(n) => change({ default_price: n })} />
      </label>
    </>
  );
  const save = (
    <button type="button" className={look.save} disabled={saving} onClick={onSave}>
      Сохранить
    </button>
  );
  const cancel = (
    <button type="button" className={look.cancel} onClick={onCancel}>
      Отмена
    </button>
  );

  if (placement === "panel") {
    return (
      <div className="catalog-editor panel flex flex-wrap items-end gap-2 p-3">
        {fields}
        {save}
        {cancel}
      </div>
    );
  }
  return (
    <>
      <h2 className="mb-3 text-base font-semibold">Позиция справочника</h2>
      <div className="grid gap-2 text-sm">{fields}</div>
      <div className="mt-4 flex justify-end gap-2">
        {cancel}
        {save}
      </div>
    </>
  );
}
