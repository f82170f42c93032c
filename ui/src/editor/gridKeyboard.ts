// Keyboard movement between the editable cells of the estimate grid.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

export const cellColumnIndex = { name: 0, unit: 1, qty: 2, price: 3, total: 4 } as const;

export const editableColumnsByType: Record<string, readonly number[]> = {
  full: [0, 1, 2, 3],
  quantity_only: [0, 1, 2],
  fixed: [0, 4],
  section: [0],
};

const columnsOf = (lineType: string | undefined) => editableColumnsByType[lineType ?? ""] ?? editableColumnsByType.full;

export interface GridFocus {
  row: number;
  col: number;
  editing: boolean;
}

export interface NextCell {
  row: number;
  col: number;
  append: boolean;
}

/** Where Enter goes: the next editable column, else the next shown row's name, else a new row. */
export function nextEditableCell(
  row: number,
  col: number,
  lineType: string | undefined,
  rowCount: number,
  isHidden: (row: number) => boolean = () => false,
): NextCell {
  const list = columnsOf(lineType);
  const at = list.indexOf(col);
  if (at >= 0 && at < list.length - 1) return { row, col: list[at + 1], append: false };
  for (let next = row + 1; next < rowCount; next++) {
    if (!isHidden(next)) return { row: next, col: 0, append: false };
  }
  return { row: rowCount, col: 0, append: true };
}

const MARGIN = 8;

/** Scrolls the container just enough to show the cell, below a sticky header of `topInset` px. */
export function scrollCellIntoView(container: HTMLElement, cell: HTMLElement, topInset = 0): void {
  const box = container.getBoundingClientRect();
  const rect = cell.getBoundingClientRect();
  const top = box.top + topInset + MARGIN;
  if (rect.top < top) container.scrollTop -= top - rect.top;
  else if (rect.bottom > box.bottom - MARGIN) container.scrollTop += rect.bottom - (box.bottom - MARGIN);
}

/** The height of the container's sticky table header, which covers the first rows. */
function stickyHeaderHeight(container: HTMLElement): number {
  const head = container.querySelector("thead");
  return head ? head.getBoundingClientRect().height : 0;
}

export const FILL_DOWN_EVENT = "grid-fill-down";

const isEditable = (el: EventTarget | null) =>
  el instanceof HTMLElement &&
  (el.tagName === "INPUT" || el.tagName === "SELECT" || el.tagName === "TEXTAREA" || el.isContentEditable);

// Shortcuts also by physical key, so they work with the Russian layout (Ctrl+В is Ctrl+D).
const isKey = (event: KeyboardEvent, key: string, code: string) =>
  event.key.toLowerCase() === key || event.code === code;

export function useGridKeyboard(
  rowCount: number,
  lineTypes: readonly (string | undefined)[],
  container: RefObject<HTMLElement | null>,
  isHidden: (row: number) => boolean = () => false,
  /** Called before a cell is given the focus, so the grid can draw that row's inputs. */
  beforeFocus?: (row: number) => void,
) {
  const [focus, setFocusState] = useState<GridFocus>({ row: 0, col: 0, editing: false });
  const tableRef = useRef<HTMLTableElement | null>(null);
  const beforeFocusRef = useRef(beforeFocus);
  beforeFocusRef.current = beforeFocus;
  const live = useRef({ focus, rowCount, lineTypes, isHidden });
  live.current = { focus, rowCount, lineTypes, isHidden };

  const setFocus = useCallback((next: GridFocus) => {
    live.current.focus = next;
    setFocusState(next);
  }, []);

  // The focus moves within the key handler, so keys typed straight after Enter reach the new cell;
  // the grid draws the target row first when it lies outside the rows in the page.
  const focusCell = useCallback(
    (row: number, col: number) => {
      beforeFocusRef.current?.(row);
      const take = () => {
        const cell = tableRef.current?.querySelector<HTMLElement>(`[data-cell="${row}-${col}"]`);
        const target = cell?.querySelector<HTMLInputElement | HTMLSelectElement>("input, select");
        if (!cell || !target) return false;
        target.focus({ preventScroll: true });
        if (target instanceof HTMLInputElement) target.select();
        if (container.current) scrollCellIntoView(container.current, cell, stickyHeaderHeight(container.current));
        return true;
      };
      // A grid that cannot draw the row at once (no beforeFocus) gets two frames for it.
      if (!take()) requestAnimationFrame(() => requestAnimationFrame(take));
    },
    [container],
  );

  const move = useCallback(
    (key: string) => {
      const { focus: f, rowCount: count, lineTypes: types, isHidden: hidden } = live.current;
      let { row, col } = f;
      if (key === "ArrowDown" || key === "ArrowUp") {
        const step = key === "ArrowDown" ? 1 : -1;
        for (let r = row + step; r >= 0 && r < count; r += step) {
          if (!hidden(r)) {
            row = r;
            break;
          }
        }
      } else {
        const list = columnsOf(types[row]);
        const at = list.indexOf(col);
        if (at >= 0) {
          const to = at + (key === "ArrowRight" ? 1 : -1);
          if (to >= 0 && to < list.length) col = list[to];
        }
      }
      setFocus({ row, col, editing: false });
      focusCell(row, col);
    },
    [focusCell, setFocus],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.isComposing || event.keyCode === 229) return;
      const table = tableRef.current;
      const target = event.target;
      // Keys aimed at the find field, a dialog or a button outside the table are not ours.
      const inTable = !!table && target instanceof Node && table.contains(target);
      const onPage = target === document.body || target === document.documentElement || target === null;
      const { focus: f } = live.current;
      // Fill-down writes into the focused row, so it comes only from the grid itself: from the
      // object name, or the page after a click that missed the cells, it would change a row
      // the user is not looking at.
      if (inTable && (event.ctrlKey || event.metaKey) && !event.shiftKey && isKey(event, "d", "KeyD")) {
        event.preventDefault();
        table?.dispatchEvent(new CustomEvent(FILL_DOWN_EVENT, { detail: { row: f.row, col: f.col } }));
        return;
      }
      if (!inTable && !onPage) return;
      if (isEditable(target)) return;
      if (event.key === "F2" || (event.key === "Enter" && !f.editing)) {
        event.preventDefault();
        setFocus({ ...f, editing: true });
        focusCell(f.row, f.col);
        return;
      }
      if (!f.editing && ["ArrowDown", "ArrowUp", "ArrowLeft", "ArrowRight"].includes(event.key)) {
        event.preventDefault();
        move(event.key);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [focusCell, move, setFocus]);

  return { focus, setFocus, tableRef, focusCell, move };
}
