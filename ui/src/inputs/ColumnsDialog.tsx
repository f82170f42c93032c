import { useEffect, useRef } from "react";
import { defaultColumns, moveColumn, type GridColumn } from "../settings/columns";
import { useEscapeClose } from "../shell/useEscapeClose";
import { DecimalInput } from "./DecimalInput";

interface ColumnsDialogProps {
  columns: GridColumn[];
  onChange: (columns: GridColumn[]) => void;
  onClose?: () => void;
  embedded?: boolean;
}

const NOTE = "Имена, ширина (px) и порядок. Ширину можно также тянуть за край заголовка в таблице.";
const ALWAYS_SHOWN = new Set(["num", "name"]);

function withoutWidth(column: GridColumn): GridColumn {
  const { width: _dropped, ...rest } = column;
  void _dropped;
  return rest;
}

export function ColumnsDialog({ columns, onChange, onClose, embedded = false }: ColumnsDialogProps) {
  const asDialog = !embedded && onClose !== undefined;
  useEscapeClose(asDialog, () => onClose?.());
  // The dialog takes the keys while it is open, not the cell behind it.
  const panelRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (asDialog) panelRef.current?.focus();
  }, [asDialog]);
  const set = (id: string, patch: Partial<GridColumn>) =>
    onChange(columns.map((c) => (c.id === id ? { ...c, ...patch } : c)));

  const body = (
    <>
      <p className="mb-2 text-xs text-neutral-500">{NOTE}</p>
      <div className="grid gap-1">
        {columns.map((column, i) => (
          <div key={column.id} className="flex items-center gap-2" data-column={column.id}>
            <input
              type="checkbox"
              aria-label="Показывать"
              checked={column.visible}
              disabled={ALWAYS_SHOWN.has(column.id)}
              onChange={(e) => set(column.id, { visible: e.target.checked })}
            />
            <input
              className="flex-1"
              placeholder="Заголовок"
              value={column.title}
              disabled={column.id === "actions"}
              onChange={(e) => set(column.id, { title: e.target.value })}
            />
            {column.id !== "actions" && (
              <DecimalInput
                className="w-20"
                step={1}
                placeholder="px"
                aria-label="Ширина"
                value={column.width}
                onValue={(width) => set(column.id, { width })}
                onBlank={() => onChange(columns.map((c) => (c.id === column.id ? withoutWidth(c) : c)))}
              />
            )}
            <button
              type="button"
              className="rounded border px-2"
              disabled={i === 0}
              onClick={() => onChange(moveColumn(columns, column.id, -1))}
            >
              ↑
            </button>
            <button
              type="button"
              className="rounded border px-2"
              disabled={i === columns.length - 1}
              onClick={() => onChange(moveColumn(columns, column.id, 1))}
            >
              ↓
            </button>
          </div>
        ))}
      </div>
      <div className="mt-3 flex justify-end gap-2">
        <button type="button" className="rounded border px-3 py-1" onClick={() => onChange(defaultColumns())}>
          Сбросить
        </button>
        {onClose && (
          <button type="button" className="rounded bg-blue-600 px-3 py-1 text-white" onClick={onClose}>
            Готово
          </button>
        )}
      </div>
    </>
  );

  if (embedded) return <div>{body}</div>;
  return (
    <div className="fixed inset-0 z-[10000] flex items-center justify-center bg-black/40" role="dialog" aria-modal>
      <div
        ref={panelRef}
        tabIndex={-1}
        className="panel max-h-[85vh] w-[34rem] max-w-[95vw] overflow-y-auto p-4 outline-none"
      >
        <h2 className="mb-2 text-base font-semibold">Колонки сметы</h2>
        {body}
      </div>
    </div>
  );
}
