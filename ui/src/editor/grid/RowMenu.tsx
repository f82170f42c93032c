// The row menu of a right click: the row actions the editor page gives, for that row.
import { forwardRef, useCallback, useEffect, useImperativeHandle, useState } from "react";
import { createPortal } from "react-dom";

export interface RowActions {
  duplicate?: (row: number) => void;
  insertAbove?: (row: number) => void;
  insertBelow?: (row: number) => void;
  copy?: (row: number) => void;
}

export const hasRowActions = (a: RowActions) => !!(a.duplicate || a.insertAbove || a.insertBelow || a.copy);

export interface RowMenuPlace {
  x: number;
  y: number;
  row: number;
}

export function RowMenu({ menu, actions, onClose }: { menu: RowMenuPlace; actions: RowActions; onClose: () => void }) {
  // Any other click or right click closes the menu; the one that opened it is past already.
  useEffect(() => {
    const timer = setTimeout(() => {
      window.addEventListener("click", onClose);
      window.addEventListener("contextmenu", onClose);
    });
    return () => {
      clearTimeout(timer);
      window.removeEventListener("click", onClose);
      window.removeEventListener("contextmenu", onClose);
    };
  }, [menu, onClose]);

  const items = [
    ["Дублировать", actions.duplicate],
    ["Вставить выше", actions.insertAbove],
    ["Вставить ниже", actions.insertBelow],
    ["Копировать (TSV)", actions.copy],
  ] as const;
  return createPortal(
    <div
      className="row-menu panel fixed z-[1000] flex flex-col py-1 text-sm"
      style={{ left: menu.x, top: menu.y }}
      role="menu"
    >
      {items.map(([label, action]) =>
        action ? (
          <button
            key={label}
            type="button"
            role="menuitem"
            className="px-3 py-1 text-left hover:bg-[var(--accent-soft)]"
            onClick={() => {
              onClose();
              action(menu.row);
            }}
          >
            {label}
          </button>
        ) : null,
      )}
    </div>,
    document.body,
  );
}

export interface RowMenuHandle {
  open: (place: RowMenuPlace) => void;
}

/** The row menu with a state of its own: opening and closing it draws the menu alone, not the grid. */
export const RowMenuHost = forwardRef<RowMenuHandle, { actions: RowActions }>(function RowMenuHost({ actions }, ref) {
  const [menu, setMenu] = useState<RowMenuPlace | null>(null);
  useImperativeHandle(ref, () => ({ open: setMenu }), []);
  const close = useCallback(() => setMenu(null), []);
  return menu ? <RowMenu menu={menu} actions={actions} onClose={close} /> : null;
});
