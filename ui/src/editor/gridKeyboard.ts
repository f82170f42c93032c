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

const ARROWS = new Set(["ArrowDown", "ArrowUp", "ArrowLeft", "ArrowRight"]);
const PAGE_KEYS = new Set(["PageDown", "PageUp"]);

/**
 * Whether a key pressed in a cell's text field moves to another cell. Up, down and the page keys
 * always do; left and right do when the whole text is selected (as on arriving in the cell) or
 * the caret stands at that end of the text, so editing inside a text still moves the caret.
 */
export function keyLeavesField(key: string, field: HTMLInputElement): boolean {
  if (key !== "ArrowLeft" && key !== "ArrowRight") return true;
  const { selectionStart: start, selectionEnd: end, value } = field;
  if (start === null || end === null) return true;
  if (start === 0 && end === value.length) return true;
  if (start !== end) return false;
  return key === "ArrowLeft" ? start === 0 : end === value.length;
}

/** Rows a page key moves by: as many of the focused row's height as the view below the header holds. */
export function pageRowCount(viewHeight: number, rowHeight: number): number {
  if (!(rowHeight > 0) || !(viewHeight > 0)) return 1;
  return Math.max(1, Math.floor(viewHeight / rowHeight));
}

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
      const cellOf = () => tableRef.current?.querySelector<HTMLElement>(`[data-cell="${row}-${col}"]`) ?? null;
      const show = (cell: HTMLElement) => {
        if (container.current) scrollCellIntoView(container.current, cell, stickyHeaderHeight(container.current));
      };
      // A far row is drawn where its height was estimated; once the rows around it are drawn and
      // measured it may stand elsewhere, so it is brought into view again for a few frames.
      const settle = (frames: number) => {
        if (frames === 0) return;
        requestAnimationFrame(() => {
          const cell = cellOf();
          if (!cell || !cell.contains(document.activeElement)) return;
          show(cell);
          settle(frames - 1);
        });
      };
      const take = () => {
        const cell = cellOf();
        const target = cell?.querySelector<HTMLInputElement | HTMLSelectElement>("input, select");
        if (!cell || !target) return false;
        target.focus({ preventScroll: true });
        if (target instanceof HTMLInputElement) target.select();
        show(cell);
        settle(4);
        return true;
      };
      beforeFocusRef.current?.(row);
      if (take()) return;
      // A row that is not there yet (just added, or a grid that cannot draw it at once) gets two
      // frames, and is drawn again first.
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          beforeFocusRef.current?.(row);
          take();
        }),
      );
    },
    [container],
  );

  const move = useCallback(
    (key: string) => {
      const { focus: f, rowCount: count, lineTypes: types, isHidden: hidden } = live.current;
      const rowElement = (at: number) => tableRef.current?.querySelector<HTMLElement>(`[data-row-idx="${at}"]`) ?? null;
      let { row, col } = f;
      if (key === "ArrowDown" || key === "ArrowUp" || PAGE_KEYS.has(key)) {
        const step = key === "ArrowDown" || key === "PageDown" ? 1 : -1;
        let rows = 1;
        const from = PAGE_KEYS.has(key) ? rowElement(row) : null;
        const box = container.current;
        if (PAGE_KEYS.has(key) && box) {
          const height = from?.getBoundingClientRect().height || from?.offsetHeight || 0;
          rows = pageRowCount(box.clientHeight - stickyHeaderHeight(box), height);
        }
        for (let r = row + step, moved = 0; r >= 0 && r < count && moved < rows; r += step) {
          if (hidden(r)) continue;
          row = r;
          moved += 1;
        }
        // A page key scrolls the view by as much as the focus moved, so the focused row keeps
        // its place on the screen.
        if (from && box && row !== f.row) {
          const before = from.getBoundingClientRect().top;
          beforeFocusRef.current?.(row);
          const to = rowElement(row);
          if (to) box.scrollTop += to.getBoundingClientRect().top - before;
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
    [container, focusCell, setFocus],
  );

  // From a field outside the keyboard cells: to the same field of the next row that has one.
  const walkColumn = useCallback(
    (cell: HTMLTableCellElement, key: string) => {
      const { focus: f, rowCount: count, lineTypes: types, isHidden: hidden } = live.current;
      const from = Number(cell.closest<HTMLElement>("tr[data-row-idx]")?.dataset.rowIdx);
      if (!Number.isInteger(from)) return;
      const step = key === "ArrowDown" || key === "PageDown" ? 1 : -1;
      const box = container.current;
      const rows =
        PAGE_KEYS.has(key) && box
          ? pageRowCount(box.clientHeight - stickyHeaderHeight(box), cell.getBoundingClientRect().height)
          : 1;
      let row = from;
      for (let r = from + step, moved = 0; r >= 0 && r < count && moved < rows; r += step) {
        if (hidden(r) || types[r] === "section") continue;
        row = r;
        moved += 1;
      }
      if (row === from) return;
      beforeFocusRef.current?.(row);
      const target = tableRef.current
        ?.querySelector<HTMLTableRowElement>(`tr[data-row-idx="${row}"]`)
        ?.cells[cell.cellIndex]?.querySelector<HTMLInputElement | HTMLSelectElement>("input, select");
      if (!target) return;
      setFocus({ row, col: f.col, editing: true });
      target.focus({ preventScroll: true });
      if (target instanceof HTMLInputElement) target.select();
      if (box) scrollCellIntoView(box, target.closest("td") ?? target, stickyHeaderHeight(box));
    },
    [container, setFocus],
  );

  // Left and right from the type select: the row's field before it, or after it.
  const besideField = useCallback((cell: HTMLTableCellElement, key: string) => {
    const row = cell.closest("tr");
    if (!row) return;
    const fields = [...row.querySelectorAll<HTMLInputElement | HTMLSelectElement>("input, select")];
    const at = fields.findIndex((field) => cell.contains(field));
    const next = fields[at + (key === "ArrowRight" ? 1 : -1)];
    if (at < 0 || !next) return;
    next.focus({ preventScroll: true });
    if (next instanceof HTMLInputElement) next.select();
  }, []);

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
      const moves = ARROWS.has(event.key) || PAGE_KEYS.has(event.key);
      const plain = !(event.shiftKey || event.ctrlKey || event.altKey || event.metaKey);
      // The row's other fields (the article and cost fields, the type select) walk too: up, down
      // and the page keys to the same field of another row, and the type select's left and right
      // to the fields beside it. A closed select would otherwise take them to change the line's
      // type, and Home and End would too.
      const other = isEditable(target) && !(target as HTMLElement).closest("[data-cell]");
      const cell = other ? (target as HTMLElement).closest("td") : null;
      if (cell && plain && !event.defaultPrevented) {
        const isSelect = target instanceof HTMLSelectElement;
        if (event.key === "ArrowDown" || event.key === "ArrowUp" || PAGE_KEYS.has(event.key)) {
          event.preventDefault();
          walkColumn(cell, event.key);
        } else if (isSelect && (ARROWS.has(event.key) || event.key === "Home" || event.key === "End")) {
          event.preventDefault();
          if (event.key === "ArrowLeft" || event.key === "ArrowRight") besideField(cell, event.key);
        }
        return;
      }
      if (isEditable(target)) {
        // In a cell's field the arrows and page keys still walk the grid, unless the field used
        // the key itself (an open suggestion list) or it is held with a modifier (selecting text).
        const field = target as HTMLElement;
        const walks =
          moves &&
          !event.defaultPrevented &&
          !(event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) &&
          field instanceof HTMLInputElement &&
          !!field.closest("[data-cell]") &&
          keyLeavesField(event.key, field);
        if (!walks) return;
        event.preventDefault();
        move(event.key);
        return;
      }
      // With the page itself focused (the cell's row went, or nothing was focused yet) no cell
      // is being edited, whatever the focus last said.
      const editing = f.editing && !onPage;
      if (event.key === "F2" || (event.key === "Enter" && !editing)) {
        event.preventDefault();
        setFocus({ ...f, editing: true });
        focusCell(f.row, f.col);
        return;
      }
      if (moves) {
        event.preventDefault();
        move(event.key);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [focusCell, move, setFocus, walkColumn, besideField]);

  return { focus, setFocus, tableRef, focusCell, move };
}
