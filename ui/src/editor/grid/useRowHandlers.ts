// What the rows' cells do to the line list: edits, picks, Enter, appending, deleting, and
// remembering a row in the catalogue memory when it is left.
import { useMemo, useRef, type MutableRefObject } from "react";
import type { CatalogItem } from "../../api/types";
import { useEstimateEditorStore } from "../editorStore";
import { nextEditableCell, type GridFocus } from "../gridKeyboard";
import { blankLine, catalogItemLinePatch, renumberLines, type EditorLine } from "../../lines/lineModel";

export interface GridKeyboardLink {
  setFocus: (focus: GridFocus) => void;
  focusCell: (row: number, col: number) => void;
}

/** How a new line list came about, for the undo history. */
export interface LinesChange {
  /** A memory reply's catalogue link: part of the edit it follows, not an undo step of its own. */
  joinLastStep?: boolean;
}

/** The grid's latest props, read by the handlers when they run, so rows never need new ones. */
export interface GridLive {
  lines: EditorLine[];
  hidden: readonly boolean[];
  onChange: (lines: EditorLine[], how?: LinesChange) => void;
  onFocusCell?: (row: number, col: number) => void;
  kb: GridKeyboardLink;
}

/** The position of the grid row an element lies in, or null. */
function rowOf(target: EventTarget | null): number | null {
  const row = target instanceof Element ? target.closest<HTMLElement>("tr[data-row-idx]") : null;
  return row ? Number(row.dataset.rowIdx) : null;
}

export function useRowHandlers(live: MutableRefObject<GridLive>) {
  const remembered = useRef<number | null>(null);
  const focusedRow = useRef(0);

  return useMemo(() => {
    const store = () => useEstimateEditorStore.getState();
    // The list handed on is the one later handlers see, before the page has drawn it: Enter right
    // after a pick moves from the picked line.
    const emit = (list: EditorLine[], how?: LinesChange) => {
      live.current.lines = list;
      live.current.onChange(list, how);
    };
    const replace = (row: number, next: EditorLine) => {
      const current = live.current.lines;
      if (!current[row]) return;
      if (remembered.current === row) remembered.current = null;
      const list = current.slice();
      list[row] = next;
      emit(list);
    };
    // A write that lands later finds its line by key, and is dropped when the line is gone.
    const linkByKey = (key: string | undefined, id: number) => {
      const current = live.current.lines;
      const row = current.findIndex((l) => l.key === key);
      if (!key || row < 0 || current[row].catalog_item_id === id) return;
      emit(
        current.map((l, i) => (i === row ? { ...l, catalog_item_id: id } : l)),
        { joinLastStep: true },
      );
    };
    const remember = (row: number, force = false) => {
      const line = live.current.lines[row];
      if (!line || line.line_type === "section" || line.name.trim() === "") return;
      if (!force && remembered.current === row) return;
      remembered.current = row;
      store()
        .rememberNow(line)
        .then(
          (id) => {
            if (id) linkByKey(line.key, id);
          },
          (error) => console.error("remember line", error),
        );
    };
    const focusNow = (row: number, col: number) => {
      live.current.kb.setFocus({ row, col, editing: true });
      live.current.kb.focusCell(row, col);
    };
    const append = () => {
      const current = live.current.lines;
      emit([...current, blankLine(current[0]?.estimate_id ?? 0, current.length)]);
      focusNow(current.length, 0);
    };
    return {
      emit,
      remember,
      change: (row: number, patch: Partial<EditorLine>) => {
        const line = live.current.lines[row];
        if (line) replace(row, { ...line, ...patch });
      },
      pick: (row: number, item: CatalogItem) => {
        const line = live.current.lines[row];
        if (line) replace(row, { ...line, ...catalogItemLinePatch(item, line) });
      },
      focusCell: (row: number, col: number) => {
        const previous = focusedRow.current;
        if (row !== previous) remember(previous);
        focusedRow.current = row;
        live.current.kb.setFocus({ row, col, editing: true });
        live.current.onFocusCell?.(row, col);
      },
      /** The focused line now stands at this row (lines came or went): nothing is left. */
      follow: (row: number) => {
        focusedRow.current = row;
      },
      // Whichever of a row's cells has the focus (the sku and cost cells too), the row is being
      // filled in; it is left when the focus goes anywhere outside it.
      focusIn: (target: EventTarget | null) => {
        const at = rowOf(target);
        if (at !== null) store().setFocusedLine(live.current.lines[at]?.key ?? null);
      },
      focusOut: (target: EventTarget | null, next: EventTarget | null) => {
        if (rowOf(target) !== rowOf(next)) store().setFocusedLine(null);
      },
      add: () => {
        remember(live.current.lines.length - 1);
        append();
      },
      enter: (row: number, col: number) => {
        const current = live.current.lines;
        const hidden = (r: number) => live.current.hidden[r] ?? false;
        const next = nextEditableCell(row, col, current[row]?.line_type, current.length, hidden);
        if (next.append || next.row !== row) remember(row);
        if (next.append) append();
        else focusNow(next.row, next.col);
      },
      remove: (row: number) => {
        emit(renumberLines(live.current.lines.filter((_, i) => i !== row)));
      },
    };
    // live is stable for the grid's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
