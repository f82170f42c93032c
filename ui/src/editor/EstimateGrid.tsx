import {
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
} from "react";
import type { ModeMask } from "../api/types";
import { modePresets } from "../modes/modes";
import { columnsForMask, type GridColumn } from "../settings/columns";
import { loadSettings, saveSettings } from "../settings/settings";
import { useKeptScroll } from "../shell/useKeptScroll";
import {
  cellColumnIndex,
  editableColumnsByType,
  FILL_DOWN_EVENT,
  scrollCellIntoView,
  useGridKeyboard,
} from "./gridKeyboard";
import { columnWidth, fitRowNumbers, GridColgroup, GridHeader, tableMinWidth } from "./grid/GridHeader";
import { GridRow, type RowHandlers } from "./grid/GridRow";
import { PrintTable, usePrinting } from "./grid/PrintTable";
import { hasRowActions, RowMenuHost, type RowActions, type RowMenuHandle } from "./grid/RowMenu";
import { useRowDrag } from "./grid/useRowDrag";
import { useRowHandlers, type GridLive, type LinesChange } from "./grid/useRowHandlers";
import { useVirtualRows } from "./grid/useVirtualRows";
import { PlainRowQueue } from "./grid/plainRows";
import { useFocusOnItsLine } from "./grid/useFocusOnItsLine";
import { CatalogItemDialog } from "../catalog/CatalogItemDialog";
import { ColumnsDialog } from "../inputs/ColumnsDialog";
import { fillDownPatch, isTrailingBlankLine } from "./lineOps";
import {
  catalogItemLinePatch,
  lineMatchesCategory,
  moveLine,
  type CategoryFilter,
  type EditorLine,
} from "../lines/lineModel";
import { formatAmount } from "../lines/totals";
import { useZoomFactor } from "./zoom";

export type { RowActions, LinesChange };

interface EstimateGridProps extends RowActions {
  lines: EditorLine[];
  onChange: (lines: EditorLine[], how?: LinesChange) => void;
  objectName: string;
  categoryFilter: CategoryFilter;
  onFocusCell?: (row: number, col: number) => void;
  grandTotal: number;
  totalsCollapsed: boolean;
  onShowTotals: () => void;
  highlightRows?: ReadonlySet<number>;
  mask?: ModeMask;
}

/** What the editor page may ask of the grid. */
export interface EstimateGridHandle {
  /** Brings the row into view, drawing it first when it lies outside the rows in the page. */
  revealRow: (row: number) => void;
  /** Gives the cell the focus, editing, and brings it into view (also a row that is being added). */
  focusCell: (row: number, col: number) => void;
}

const NO_HITS: ReadonlySet<number> = new Set();

export const EstimateGrid = forwardRef<EstimateGridHandle, EstimateGridProps>(function EstimateGrid(
  {
    lines,
    onChange,
    objectName,
    categoryFilter,
    onFocusCell,
    grandTotal,
    totalsCollapsed,
    onShowTotals,
    highlightRows = NO_HITS,
    mask,
    duplicate,
    insertAbove,
    insertBelow,
    copy,
  },
  ref,
) {
  const container = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLTableSectionElement>(null);
  const [columns, setColumns] = useState<GridColumn[]>(() => loadSettings().columns);
  const [columnsOpen, setColumnsOpen] = useState(false);
  const [itemDialog, setItemDialog] = useState<{ key: string | undefined; itemId: number } | null>(null);
  const menu = useRef<RowMenuHandle>(null);
  const zoom = useZoomFactor();
  const printing = usePrinting();

  const hiddenRows = useMemo(() => lines.map((l) => !lineMatchesCategory(l, categoryFilter)), [lines, categoryFilter]);
  const lineTypes = useMemo(() => lines.map((l) => l.line_type), [lines]);
  const isHidden = useCallback((row: number) => hiddenRows[row] ?? false, [hiddenRows]);
  // The keyboard draws a row before focusing it; the virtual window keeps the focused row drawn.
  const reveal = useRef<(row: number) => void>(() => undefined);
  const kb = useGridKeyboard(lines.length, lineTypes, container, isHidden, (at) => reveal.current(at));
  const rows = useVirtualRows(container, head, lines, hiddenRows, zoom, categoryFilter, kb.focus.row);
  reveal.current = rows.reveal;
  // Rows that come into the view while it scrolls are plain text until it stops.
  const [plainRows] = useState(() => new PlainRowQueue());
  useEffect(() => plainRows.setScrolling(rows.scrolling), [plainRows, rows.scrolling]);
  useEffect(() => () => plainRows.dispose(), [plainRows]);
  const keepScroll = useKeptScroll([lines.length], container);
  const actions = { duplicate, insertAbove, insertBelow, copy };

  const live = useRef<GridLive & { actions: RowActions }>(null!);
  live.current = { lines, hidden: hiddenRows, onChange, onFocusCell, kb, actions };
  const row = useRowHandlers(live);

  const selectRow = useCallback((at: number, col = 0) => {
    // The row is selected, not edited: the field that had the keyboard focus gives it up, so the
    // keys typed next are the grid's (F2 and Enter edit the row) and never land in a line the
    // user has left.
    const active = document.activeElement;
    if (active instanceof HTMLElement && active !== document.body) active.blur();
    live.current.kb.setFocus({ row: at, col, editing: false });
    live.current.onFocusCell?.(at, col);
  }, []);
  // A press on a row outside its fields and buttons (a cell with no field, as a section's
  // quantity, or a cell's edge) selects that row, in the cell pressed when the row edits it.
  // Else the focus stayed on the row left, and Enter then edited that row, out of view.
  const pressOnRow = (event: MouseEvent<HTMLTableElement>) => {
    if (event.button !== 0 || event.defaultPrevented || !(event.target instanceof Element)) return;
    if (event.target.closest("input, select, textarea, button, a")) return;
    const tr = event.target.closest<HTMLElement>("tbody tr[data-row-idx]");
    const at = Number(tr?.dataset.rowIdx);
    const line = live.current.lines[at];
    if (!tr || !line) return;
    const col = Number(event.target.closest<HTMLElement>("[data-cell]")?.dataset.cell?.split("-")[1]);
    const editable = editableColumnsByType[line.line_type] ?? editableColumnsByType.full;
    selectRow(at, editable.includes(col) ? col : 0);
  };
  const moveRow = useCallback((from: number, to: number) => row.emit(moveLine(live.current.lines, from, to)), [row]);
  const dragging = useRowDrag(container, moveRow, selectRow);

  const handlers = useMemo<RowHandlers>(
    () => ({
      change: row.change,
      pick: row.pick,
      focusCell: row.focusCell,
      enter: row.enter,
      remove: row.remove,
      editItem: (at) => {
        const line = live.current.lines[at];
        if (line?.catalog_item_id) setItemDialog({ key: line.key, itemId: line.catalog_item_id });
      },
      handleDown: dragging.handleDown,
      handleMove: dragging.handleMove,
      handleUp: dragging.handleUp,
      contextMenu: (at, x, y) => {
        if (!hasRowActions(live.current.actions)) return false;
        // The right press gave a field of the row the focus, and a unit's list opened with it,
        // over the menu: a click meant for an item then took a unit. The field gives the focus up.
        const active = document.activeElement;
        if (active instanceof HTMLElement && kb.tableRef.current?.contains(active)) active.blur();
        menu.current?.open({ x, y, row: at });
        return true;
      },
    }),
    [row, dragging.handleDown, dragging.handleMove, dragging.handleUp],
  );

  useImperativeHandle(
    ref,
    () => ({
      revealRow: (at: number) => {
        rows.reveal(at);
        const element = container.current?.querySelector<HTMLElement>(`[data-row-idx="${at}"]`);
        if (element && container.current)
          scrollCellIntoView(container.current, element, head.current?.getBoundingClientRect().height ?? 0);
      },
      focusCell: (at: number, col: number) => {
        live.current.kb.setFocus({ row: at, col, editing: true });
        live.current.kb.focusCell(at, col);
      },
    }),
    [rows],
  );

  // The focus follows its line when lines come or go (an undo, the row menu). When the line
  // itself is gone, the row now in its place takes the focus, and its field the keyboard focus if
  // the grid had it, so the keys go on working where the user was. The editor page follows the
  // line by the same rule itself, so it is not told.
  const hadKeys = useRef(false);
  useFocusOnItsLine(kb.focus, kb.setFocus, lines, ({ focus: next, gone }) => {
    row.follow(next.row);
    const active = document.activeElement;
    if (gone && hadKeys.current && (!active || active === document.body)) kb.focusCell(next.row, next.col);
  });
  useLayoutEffect(() => {
    const table = kb.tableRef.current;
    const active = document.activeElement;
    hadKeys.current = !!table && !!active && table.contains(active);
  });

  // Fill-down: the focused field from the row above, the row remembered at once.
  useEffect(() => {
    const table = kb.tableRef.current;
    if (!table) return;
    const onFill = (event: Event) => {
      const { row: at, col } = (event as CustomEvent<{ row: number; col: number }>).detail;
      const current = live.current.lines;
      if (at <= 0 || !current[at] || !current[at - 1]) return;
      const patch = fillDownPatch(col, current[at - 1]);
      if (!patch) return;
      const list = current.slice();
      list[at] = { ...current[at], ...patch };
      row.emit(list);
      row.remember(at, true);
    };
    table.addEventListener(FILL_DOWN_EVENT, onFill);
    return () => table.removeEventListener(FILL_DOWN_EVENT, onFill);
  }, [kb.tableRef, row]);

  // A new filter starts again at the first cell it shows: a focus left on a hidden line would let
  // the ribbon, the formula bar and the row keys change a line out of view.
  const firstFilter = useRef(true);
  useEffect(() => {
    if (firstFilter.current) {
      firstFilter.current = false;
      return;
    }
    const first = Math.max(0, live.current.hidden.indexOf(false));
    kb.setFocus({ row: first, col: 0, editing: false });
    live.current.onFocusCell?.(first, 0);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [categoryFilter]);

  // Keyed on the digits of the row count, so adding a line does not redraw every row.
  const rowDigits = String(lines.length).length;
  const shownColumns = useMemo(
    () =>
      fitRowNumbers(
        columnsForMask(columns, mask ?? modePresets.simple).filter((c) => c.visible),
        rowDigits,
      ),
    [columns, mask, rowDigits],
  );
  const saveColumns = (next: GridColumn[]) => {
    setColumns(next);
    saveSettings({ columns: next });
  };

  const focus = kb.focus;
  const drag = dragging.drag;
  const body: ReactNode[] = [];
  const spacer = (key: string, height: number) => (
    <tr key={key} className="grid-spacer" aria-hidden>
      <td colSpan={shownColumns.length} style={{ height, padding: 0, border: 0 }} />
    </tr>
  );
  let y = rows.top;
  for (const item of rows.items) {
    const at = item.index;
    const line = lines[at];
    if (!line) continue;
    if (item.start > y + 0.5) body.push(spacer(`gap-${at}`, item.start - y));
    body.push(
      <GridRow
        key={item.key}
        line={line}
        row={at}
        columns={shownColumns}
        hidden={hiddenRows[at]}
        dragging={drag?.from === at}
        dropTarget={drag?.over === at}
        dropBelow={!!drag && drag.over === at && at > drag.from}
        findHit={highlightRows.has(at)}
        trailing={isTrailingBlankLine(lines, at)}
        outlinedCol={focus.row === at && !focus.editing ? focus.col : null}
        handlers={handlers}
        measure={rows.measure}
        plain={rows.scrolling}
        kept={rows.kept.includes(at)}
        fields={plainRows}
      />,
    );
    y = item.end;
  }
  if (rows.top + rows.total > y + 0.5) body.push(spacer("end", rows.top + rows.total - y));

  return (
    <div className="print-area flex min-h-0 min-w-0 flex-1 flex-col">
      {/* Each scroll is remembered, so lines added or removed from outside keep the view. */}
      <div ref={container} className="editor-scroll panel min-h-0 flex-1 overflow-auto" onScroll={keepScroll}>
        <div className="editor-sheet">
          <h1 className="print-heading hidden text-lg font-bold print:block">{objectName}</h1>
          <table
            ref={kb.tableRef}
            className={`estimate-table screen-table w-full table-fixed border-collapse${drag ? " grid-dragging" : ""}`}
            style={{ minWidth: tableMinWidth(shownColumns) }}
            onFocus={(e) => row.focusIn(e.target)}
            onBlur={(e) => row.focusOut(e.target, e.relatedTarget)}
            onMouseDown={pressOnRow}
          >
            <GridColgroup columns={shownColumns} />
            <GridHeader ref={head} columns={shownColumns} all={columns} onResize={setColumns} onResized={saveColumns} />
            <tbody>{body}</tbody>
          </table>
          {printing && (
            <PrintTable lines={lines} columns={shownColumns} categoryFilter={categoryFilter} colWidth={columnWidth} />
          )}
        </div>
      </div>
      <div className="no-print mt-2 flex items-center gap-2">
        <button type="button" className="rounded border px-2 py-1 text-sm" onClick={row.add}>
          + Добавить позицию
        </button>
        <button type="button" className="rounded border px-2 py-1 text-sm" onClick={() => setColumnsOpen(true)}>
          Колонки…
        </button>
        {totalsCollapsed && (
          <button
            type="button"
            title="Показать итоги"
            className="ml-auto rounded border px-2 py-1 text-sm"
            onClick={onShowTotals}
          >
            Итог {formatAmount(grandTotal)}
          </button>
        )}
      </div>
      {columnsOpen && <ColumnsDialog columns={columns} onChange={saveColumns} onClose={() => setColumnsOpen(false)} />}
      {itemDialog && (
        <CatalogItemDialog
          itemId={itemDialog.itemId}
          onClose={() => setItemDialog(null)}
          onSaved={(item, read) => {
            const current = live.current.lines;
            const at = current.findIndex((l) => l.key === itemDialog.key);
            if (at >= 0)
              row.emit(current.map((l, i) => (i === at ? { ...l, ...catalogItemLinePatch(item, l, read) } : l)));
          }}
        />
      )}
      <RowMenuHost ref={menu} actions={actions} />
    </div>
  );
});

export { cellColumnIndex };
