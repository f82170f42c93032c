// What the rows' cells do to the line list: edits, picks, Enter, appending, deleting, and
// remembering a row in the catalogue memory when it is left.
import { useMemo, useRef, type MutableRefObject } from "react";
import type { CatalogItem } from "../../api/types";
import { useEstimateEditorStore } from "../editorStore";
import { nextEditableCell, type GridFocus } from "../gridKeyboard";
import { blankLine, catalogItemPatch, renumberLines, type EditorLine } from "../../estimate/lineModel";

export interface GridKeyboardLink {
  setFocus: (focus: GridFocus) => void;
  focusCell: (row: number, col: number) => void;
}

/** The grid's latest props, read by the handlers when they run, so rows never need new ones. */
export interface GridLive {
  lines: EditorLine[];
  hidden: readonly boolean[];
  onChange: (lines: EditorLine[]) => void;
  onFocusCell?: (row: number, col: number) => void;
  kb: GridKeyboardLink;
}

export function useRowHandlers(live: MutableRefObject<GridLive>) {
  const remembered = useRef<number | null>(null);
  const focusedRow = useRef(0);

  return useMemo(() => {
    const store = () => useEstimateEditorStore.getState();
    // The list handed on is the one later handlers see, before the page has drawn it: Enter right
    // after a pick moves from the picked line.
    const emit = (list: EditorLine[]) => {
      live.current.lines = list;
      live.current.onChange(list);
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
    const patchByKey = (key: string | undefined, patch: (line: EditorLine) => Partial<EditorLine>) => {
      const current = live.current.lines;
      const row = current.findIndex((l) => l.key === key);
      if (!key || row < 0) return;
      emit(current.map((l, i) => (i === row ? { ...l, ...patch(l) } : l)));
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
            if (id) patchByKey(line.key, () => ({ catalog_item_id: id }));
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
        if (line) replace(row, { ...line, ...catalogItemPatch(item) });
      },
      focusCell: (row: number, col: number) => {
        const previous = focusedRow.current;
        if (row !== previous) remember(previous);
        focusedRow.current = row;
        live.current.kb.setFocus({ row, col, editing: true });
        live.current.onFocusCell?.(row, col);
        if (col === 0) store().setNameFocus(live.current.lines[row]?.key ?? null);
      },
      leaveName: () => store().setNameFocus(null),
      /** The focused line now stands at this row (lines came or went): nothing is left. */
      follow: (row: number) => {
        focusedRow.current = row;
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
