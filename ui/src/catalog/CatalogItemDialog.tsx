import { useEffect, useState, type ReactNode } from "react";
import { CommandApi, errorText } from "../api/commands";
import type { CatalogItem } from "../api/types";
import { useEscapeClose } from "../shell/useEscapeClose";
import { categoryLabel, lineCategories } from "../estimate/lineModel";
import { DecimalInput } from "../inputs/DecimalInput";
import { UnitInput } from "../inputs/UnitInput";

interface CatalogItemDialogProps {
  itemId: number;
  onClose: () => void;
  onSaved: (item: CatalogItem) => void;
}

const lineTypeOptions = [
  ["full", "Полная"],
  ["fixed", "Фикс. сумма"],
  ["quantity_only", "Без цены"],
] as const;

function Overlay({ children }: { children: ReactNode }) {
  return (
    <div className="fixed inset-0 z-[10000] flex items-center justify-center bg-black/40" role="dialog" aria-modal>
      <div className="panel w-[28rem] max-w-[95vw] p-4">{children}</div>
    </div>
  );
}

export function CatalogItemDialog({ itemId, onClose, onSaved }: CatalogItemDialogProps) {
  const [item, setItem] = useState<CatalogItem | null>(null);
  const [failed, setFailed] = useState("");
  const [saving, setSaving] = useState(false);
  useEscapeClose(true, onClose);

  useEffect(() => {
    let live = true;
    CommandApi.getCatalogItem(itemId).then(
      (found) => live && setItem(found),
      (error) => {
        console.error("catalogue item", itemId, error);
        if (live) setFailed(errorText(error));
      },
    );
    return () => {
      live = false;
    };
  }, [itemId]);

  if (!item) {
    return (
      <Overlay>
        <p className="text-sm">{failed ? `Позиция не найдена: ${failed}` : "Загрузка…"}</p>
        {failed && (
          <div className="mt-3 flex justify-end">
            <button type="button" className="rounded border px-3 py-1" onClick={onClose}>
              Закрыть
            </button>
          </div>
        )}
      </Overlay>
    );
  }

  const change = (patch: Partial<CatalogItem>) => setItem({ ...item, ...patch });
  const save = async () => {
    if (!item.name.trim() || saving) return;
    setSaving(true);
    try {
      const saved = await CommandApi.saveCatalogItem(item);
      onSaved(saved);
      onClose();
    } catch (error) {
      console.error("catalogue item save", error);
      setSaving(false);
    }
  };
  const lineType = item.line_type || "full";

  return (
    <Overlay>
      <h2 className="mb-3 text-base font-semibold">Позиция справочника</h2>
      <div className="grid gap-2 text-sm">
        <label className="grid gap-1">
          Наименование
          <input autoFocus value={item.name} onChange={(e) => change({ name: e.target.value })} />
        </label>
        <label className="grid gap-1">
          Ед.изм.
          <UnitInput value={item.unit ?? ""} onChange={(unit) => change({ unit })} />
        </label>
        <label className="grid gap-1">
          Тип
          <select
            value={lineTypeOptions.some(([v]) => v === lineType) ? lineType : "full"}
            onChange={(e) => change({ line_type: e.target.value as CatalogItem["line_type"] })}
          >
            {lineTypeOptions.map(([v, label]) => (
              <option key={v} value={v}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <label className="grid gap-1">
          Категория
          <select
            value={lineCategories.includes(item.category as never) ? item.category : "work"}
            onChange={(e) => change({ category: e.target.value })}
          >
            {lineCategories.map((c) => (
              <option key={c} value={c}>
                {categoryLabel(c)}
              </option>
            ))}
          </select>
        </label>
        <label className="grid gap-1">
          {lineType === "fixed" ? "Сумма" : "Цена по умолчанию"}
          <DecimalInput value={item.default_price ?? 0} onValue={(n) => change({ default_price: n })} />
        </label>
      </div>
      <div className="mt-4 flex justify-end gap-2">
        <button type="button" className="rounded border px-3 py-1" onClick={onClose}>
          Отмена
        </button>
        <button
          type="button"
          className="rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50"
          disabled={saving}
          onClick={save}
        >
          Сохранить
        </button>
      </div>
    </Overlay>
  );
}
