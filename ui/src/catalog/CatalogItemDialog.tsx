import { useEffect, useState, type ReactNode } from "react";
import { CommandApi, errorText } from "../api/commands";
import type { CatalogItem } from "../api/types";
import { useEscapeClose } from "../shell/useEscapeClose";
import { CatalogItemForm } from "./CatalogItemForm";

interface CatalogItemDialogProps {
  itemId: number;
  onClose: () => void;
  /** The saved item, and the item as it was read before the dialog's edits. */
  onSaved: (item: CatalogItem, read: CatalogItem) => void;
}

function Overlay({ children }: { children: ReactNode }) {
  return (
    <div className="fixed inset-0 z-[10000] flex items-center justify-center bg-black/40" role="dialog" aria-modal>
      <div className="panel w-[28rem] max-w-[95vw] p-4">{children}</div>
    </div>
  );
}

export function CatalogItemDialog({ itemId, onClose, onSaved }: CatalogItemDialogProps) {
  const [item, setItem] = useState<CatalogItem | null>(null);
  const [read, setRead] = useState<CatalogItem | null>(null);
  const [failed, setFailed] = useState("");
  const [saving, setSaving] = useState(false);
  useEscapeClose(true, onClose);

  useEffect(() => {
    let live = true;
    CommandApi.getCatalogItem(itemId).then(
      (found) => {
        if (!live) return;
        setItem(found);
        setRead(found);
      },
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

  const save = async () => {
    if (!item.name.trim() || saving) return;
    setSaving(true);
    try {
      const saved = await CommandApi.saveCatalogItem(item);
      onSaved(saved, read ?? item);
      onClose();
    } catch (error) {
      console.error("catalogue item save", error);
      setSaving(false);
    }
  };

  return (
    <Overlay>
      <CatalogItemForm
        placement="dialog"
        item={item}
        onChange={setItem}
        onSave={save}
        onCancel={onClose}
        saving={saving}
      />
    </Overlay>
  );
}
