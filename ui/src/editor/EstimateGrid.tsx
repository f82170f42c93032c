import {
  memo,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent,
} from "react";
import { createPortal } from "react-dom";
import type { CatalogItem, ModeMask } from "../api/types";
import { modePresets } from "../modes/modes";
import { columnsForMask, columnWidthStyle, type GridColumn } from "../settings/columns";
import { loadSettings, saveSettings } from "../settings/settings";
import { useKeptScroll } from "../shell/useKeptScroll";
import { useEstimateEditorStore } from "./editorStore";
import { cellColumnIndex, FILL_DOWN_EVENT, nextEditableCell, useGridKeyboard } from "./gridKeyboard";
import { CatalogItemDialog } from "./inputs/CatalogItemDialog";
import { ColumnsDialog } from "./inputs/ColumnsDialog";
import { NameInput } from "./inputs/NameInput";
import { numberText } from "./inputs/numberText";
import { NumericCell } from "./inputs/NumericCell";
import { TextCell } from "./inputs/TextCell";
import { UnitInput } from "./inputs/UnitInput";
import { fillDownPatch, isTrailingBlankLine } from "./lineOps";
import {
  blankLine,
  catalogItemEditPatch,
  catalogItemPatch,
  categoryLabel,
  guessCategory,
  lineMatchesCategory,
  moveLine,
  nextCategory,
  renumberLines,
  type CategoryFilter,
  type EditorLine,
} from "./lineModel";
import { nameCellStyle, rowFillStyle } from "./rowFormat";
import { formatAmount, formatMoney, lineAmount } from "./totals";

export interface RowActions {
  duplicate?: (row: number) => void;
  insertAbove?: (row: number) => void;
  insertBelow?: (row: number) => void;
  copy?: (row: number) => void;
}

interface EstimateGridProps extends RowActions {
  lines: EditorLine[];
  onChange: (lines: EditorLine[]) => void;
  objectName: string;
  categoryFilter: CategoryFilter;
  onFocusCell?: (row: number, col: number) => void;
  grandTotal: number;
  totalsCollapsed: boolean;
  onShowTotals: () => void;
  highlightRows?: ReadonlySet<number>;
  mask?: ModeMask;
}

const DRAG_THRESHOLD = 5;
const MIN_WIDTH = 32;
const MAX_WIDTH = 480;
const FALLBACK_WIDTH = 80;
const NO_HITS: ReadonlySet<number> = new Set();
const ROWS_LIVE_AT_START = 60;
// Rows this far outside the view already get their inputs, so scrolling rarely meets a bare one.
const WAKE_MARGIN_ROWS = 30;

const typeOptions = [
  ["full", "Полная"],
  ["section", "Раздел"],
  ["fixed", "Фикс. сумма"],
  ["quantity_only", "Без цены"],
] as const;

// What a row hands back to the grid; the grid reads the current lines when one is called.
interface RowHandlers {
  change: (row: number, patch: Partial<EditorLine>) => void;
  pick: (row: number, item: CatalogItem) => void;
  focusCell: (row: number, col: number) => void;
  leaveName: () => void;
  add: () => void;
  wake: (row: number) => void;
  focusCellNow: (row: number, col: number) => void;
  enter: (row: number, col: number) => void;
  remove: (row: number) => void;
  editItem: (row: number) => void;
  handleDown: (row: number, event: PointerEvent<HTMLElement>) => void;
  handleMove: (event: PointerEvent<HTMLElement>) => void;
  handleUp: (row: number, event: PointerEvent<HTMLElement>) => void;
  contextMenu: (row: number, x: number, y: number) => boolean;
}

function zoomFactor(): number {
  const value = Number.parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--table-zoom"));
  return Number.isFinite(value) && value > 0 ? value : 1;
}

interface RowProps {
  line: EditorLine;
  row: number;
  columns: GridColumn[];
  hidden: boolean;
  dragging: boolean;
  dropTarget: boolean;
  findHit: boolean;
  trailing: boolean;
  outlinedCol: number | null;
  /** False while the row is far from the view: its cells show text, without inputs. */
  live: boolean;
  handlers: RowHandlers;
}

const GridRow = memo(function GridRow({
  line,
  row,
  columns,
  hidden,
  dragging,
  dropTarget,
  findHit,
  trailing,
  outlinedCol,
  live,
  handlers,
}: RowProps) {
  const isSection = line.line_type === "section";
  const classes = [
    isSection ? "font-semibold" : "",
    dragging ? "row-dragging" : "",
    dropTarget && !dragging ? "row-drop" : "",
    findHit ? "row-find-hit" : "",
    trailing ? "no-print" : "",
  ]
    .filter(Boolean)
    .join(" ");
  const cellProps = (col: number) => ({
    "data-cell": `${row}-${col}`,
    className: outlinedCol === col ? "cell-focused" : undefined,
  });
  const onKey = (col: number) => (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && !event.nativeEvent.isComposing) {
      event.preventDefault();
      handlers.enter(row, col);
    }
  };
  const set = (patch: Partial<EditorLine>) => handlers.change(row, patch);

  const cell = (column: GridColumn) => {
    if (!live && column.id !== "num" && column.id !== "actions") return textCell(column);
    switch (column.id) {
      case "num":
        return (
          <td key="num" className="text-center text-xs text-neutral-500">
            <span
              className="drag-handle no-print cursor-grab select-none pr-1"
              title="Перетащить или выбрать строку"
              onPointerDown={(e) => handlers.handleDown(row, e)}
              onPointerMove={handlers.handleMove}
              onPointerUp={(e) => handlers.handleUp(row, e)}
              onPointerCancel={(e) => handlers.handleUp(row, e)}
            >
              ⠿
            </span>
            {row + 1}
          </td>
        );
      case "name":
        if (isSection) {
          return (
            <td key="name" {...cellProps(0)}>
              <TextCell
                value={line.name}
                placeholder="Название раздела"
                className="font-semibold"
                style={nameCellStyle(line)}
                onChange={(name) => set({ name })}
                onKeyDown={onKey(0)}
                onFocus={() => handlers.focusCell(row, 0)}
              />
            </td>
          );
        }
        return (
          <td key="name" {...cellProps(0)}>
            <div className="name-cell flex items-center gap-1">
              <div className="min-w-0 flex-1">
                <span className="print-only-text">{line.name}</span>
                <NameInput
                  value={line.name}
                  bold={!!line.name_bold}
                  style={nameCellStyle(line)}
                  onChange={(name, picked) =>
                    picked
                      ? handlers.pick(row, picked)
                      : set({ name, catalog_item_id: null, category: guessCategory(name) })
                  }
                  onEnter={() => handlers.enter(row, 0)}
                  onFocus={() => handlers.focusCell(row, 0)}
                  onBlur={handlers.leaveName}
                />
              </div>
              {line.name.trim() !== "" && (
                <button
                  type="button"
                  className="category-chip no-print shrink-0 rounded bg-[var(--bg-nest)] px-1 text-[10px]"
                  title="Категория (клик — сменить)"
                  onClick={() => set({ category: nextCategory(line.category) })}
                >
                  {categoryLabel(line.category)}
                </button>
              )}
              {line.catalog_item_id ? (
                <button
                  type="button"
                  className="no-print shrink-0 px-1 text-xs"
                  title="Изменить в справочнике"
                  onClick={() => handlers.editItem(row)}
                >
                  ✎
                </button>
              ) : null}
            </div>
          </td>
        );
      case "sku":
        return (
          <td key="sku">
            {isSection ? null : <TextCell value={line.sku ?? ""} onChange={(t) => set({ sku: t === "" ? null : t })} />}
          </td>
        );
      case "cost":
        return (
          <td key="cost">
            {isSection ? null : <NumericCell value={line.cost_price} onChange={(n) => set({ cost_price: n })} />}
          </td>
        );
      case "unit":
        return (
          <td key="unit" {...cellProps(1)}>
            {line.line_type === "fixed" || isSection ? null : (
              <UnitInput
                value={line.unit ?? ""}
                onChange={(unit) => set({ unit })}
                onKeyDown={onKey(1)}
                onFocus={() => handlers.focusCell(row, 1)}
              />
            )}
          </td>
        );
      case "qty":
        return (
          <td key="qty" {...cellProps(2)}>
            {line.line_type === "fixed" || isSection ? null : (
              <NumericCell
                value={line.quantity}
                onChange={(n) => set({ quantity: n ?? undefined })}
                onKeyDown={onKey(2)}
                onFocus={() => handlers.focusCell(row, 2)}
              />
            )}
          </td>
        );
      case "price":
        return (
          <td key="price" {...cellProps(3)}>
            {line.line_type === "full" ||
            (!isSection && line.line_type !== "fixed" && line.line_type !== "quantity_only") ? (
              <NumericCell
                value={line.unit_price}
                onChange={(n) => set({ unit_price: n ?? undefined })}
                onKeyDown={onKey(3)}
                onFocus={() => handlers.focusCell(row, 3)}
              />
            ) : null}
          </td>
        );
      case "total":
        return (
          <td
            key="total"
            {...cellProps(4)}
            className={`text-right tabular-nums ${outlinedCol === 4 ? "cell-focused" : ""}`}
          >
            {isSection ? null : line.line_type === "fixed" ? (
              <NumericCell
                value={line.fixed_total}
                onChange={(n) => set({ fixed_total: n ?? undefined })}
                onKeyDown={onKey(4)}
                onFocus={() => handlers.focusCell(row, 4)}
              />
            ) : (
              <span className="line-total">{formatMoney(lineAmount(line))}</span>
            )}
          </td>
        );
      case "type":
        return (
          <td key="type" className="no-print">
            {isSection ? null : (
              <select
                aria-label="Тип строки"
                className="type-select w-full"
                value={line.line_type}
                onChange={(e) => set({ line_type: e.target.value as EditorLine["line_type"] })}
              >
                {typeOptions.map(([v, label]) => (
                  <option key={v} value={v}>
                    {label}
                  </option>
                ))}
              </select>
            )}
          </td>
        );
      case "actions":
        return (
          <td key="actions" className="no-print text-center">
            <button
              type="button"
              title="Удалить строку"
              className="px-1 text-neutral-500 hover:text-red-600"
              onClick={() => handlers.remove(row)}
            >
              ✕
            </button>
          </td>
        );
      default:
        return <td key={column.id} />;
    }
  };

  // A row far from the view: the same cells as text; a press brings its inputs.
  function textCell(column: GridColumn) {
    const col = (cellColumnIndex as Record<string, number | undefined>)[column.id];
    const empty = isSection
      ? column.id !== "name"
      : (column.id === "unit" || column.id === "qty") && line.line_type === "fixed";
    let text = "";
    if (!empty) {
      if (column.id === "name") text = line.name;
      else if (column.id === "sku") text = line.sku ?? "";
      else if (column.id === "cost") text = numberText(line.cost_price);
      else if (column.id === "unit") text = line.unit ?? "";
      else if (column.id === "qty") text = line.line_type === "fixed" ? "" : numberText(line.quantity);
      else if (column.id === "price")
        text =
          line.line_type === "full" || !["fixed", "quantity_only"].includes(line.line_type)
            ? numberText(line.unit_price)
            : "";
      else if (column.id === "total")
        text = line.line_type === "fixed" ? numberText(line.fixed_total) : formatMoney(lineAmount(line));
    }
    const numeric = ["cost", "qty", "price", "total"].includes(column.id);
    return (
      <td
        key={column.id}
        {...(col === undefined ? {} : cellProps(col))}
        className={`${numeric ? "text-right tabular-nums" : ""} ${column.id === "type" ? "no-print" : ""}`}
        onMouseDown={(e) => {
          if (col === undefined) return handlers.wake(row);
          e.preventDefault();
          handlers.focusCellNow(row, col);
        }}
      >
        {column.id === "type" ? (
          // As tall as the type select, so the row keeps its height when it gets its inputs.
          !isSection && <span className="type-box w-full" />
        ) : (
          <span className="cell-text" style={column.id === "name" ? nameCellStyle(line) : undefined}>
            {text}
          </span>
        )}
      </td>
    );
  }

  return (
    <tr
      data-row-idx={row}
      className={classes || undefined}
      hidden={hidden}
      style={rowFillStyle(line, isSection)}
      onContextMenu={(e) => {
        if (handlers.contextMenu(row, e.clientX, e.clientY)) e.preventDefault();
      }}
    >
      {columns.map(cell)}
    </tr>
  );
});

export function EstimateGrid({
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
}: EstimateGridProps) {
  const container = useRef<HTMLDivElement>(null);
  const [columns, setColumns] = useState<GridColumn[]>(() => loadSettings().columns);
  const [columnsOpen, setColumnsOpen] = useState(false);
  const [itemDialog, setItemDialog] = useState<{ key: string | undefined; itemId: number } | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; row: number } | null>(null);
  const [drag, setDrag] = useState<{ from: number; over: number | null } | null>(null);

  const hiddenRows = useMemo(() => lines.map((l) => !lineMatchesCategory(l, categoryFilter)), [lines, categoryFilter]);
  const lineTypes = useMemo(() => lines.map((l) => l.line_type), [lines]);
  const isHidden = useCallback((row: number) => hiddenRows[row] ?? false, [hiddenRows]);
  // Rows get their inputs when they come near the view (or are pressed, or given the focus);
  // the first screenfuls have them from the start.
  const [awake, setAwake] = useState<ReadonlySet<string>>(() => new Set());
  const wakeRows = useCallback((rows: number[]) => {
    const keys = rows.map((r) => live.current.lines[r]?.key).filter((k): k is string => !!k);
    setAwake((was) => (keys.every((k) => was.has(k)) ? was : new Set([...was, ...keys])));
  }, []);
  const wakeRow = useCallback((row: number) => wakeRows([row]), [wakeRows]);
  const kb = useGridKeyboard(lines.length, lineTypes, container, isHidden, wakeRow);
  const keepScroll = useKeptScroll([lines.length], container);

  // The handlers below read the latest props and state through this ref, so rows never need new ones.
  const live = useRef({ lines, onChange, onFocusCell, kb, actions: { duplicate, insertAbove, insertBelow, copy } });
  live.current = { lines, onChange, onFocusCell, kb, actions: { duplicate, insertAbove, insertBelow, copy } };
  const hiddenRef = useRef(hiddenRows);
  hiddenRef.current = hiddenRows;
  const remembered = useRef<number | null>(null);
  const focusedRow = useRef(0);
  const pointer = useRef<{ row: number; y: number; dragging: boolean; over: number | null } | null>(null);

  const handlers = useMemo<RowHandlers>(() => {
    const store = () => useEstimateEditorStore.getState();
    const replace = (row: number, next: EditorLine) => {
      const current = live.current.lines;
      if (!current[row]) return;
      if (remembered.current === row) remembered.current = null;
      const list = current.slice();
      list[row] = next;
      live.current.onChange(list);
    };
    // A write that lands later finds its line by key, and is dropped when the line is gone.
    const patchByKey = (key: string | undefined, patch: (line: EditorLine) => Partial<EditorLine>) => {
      const current = live.current.lines;
      const row = current.findIndex((l) => l.key === key);
      if (!key || row < 0) return;
      live.current.onChange(current.map((l, i) => (i === row ? { ...l, ...patch(l) } : l)));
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
    const append = () => {
      const current = live.current.lines;
      const next = [...current, blankLine(current[0]?.estimate_id ?? 0, current.length)];
      live.current.onChange(next);
      live.current.kb.setFocus({ row: current.length, col: 0, editing: true });
      live.current.kb.focusCell(current.length, 0);
    };
    return {
      change: (row, patch) => {
        const line = live.current.lines[row];
        if (line) replace(row, { ...line, ...patch });
      },
      pick: (row, item) => {
        const line = live.current.lines[row];
        if (line) replace(row, { ...line, ...catalogItemPatch(item) });
      },
      focusCell: (row, col) => {
        const previous = focusedRow.current;
        if (row !== previous) remember(previous);
        focusedRow.current = row;
        live.current.kb.setFocus({ row, col, editing: true });
        live.current.onFocusCell?.(row, col);
        if (col === 0) store().setNameFocus(live.current.lines[row]?.key ?? null);
      },
      leaveName: () => store().setNameFocus(null),
      wake: (row) => wakeRow(row),
      focusCellNow: (row, col) => {
        live.current.kb.setFocus({ row, col, editing: true });
        live.current.kb.focusCell(row, col);
      },
      add: () => {
        remember(live.current.lines.length - 1);
        append();
      },
      enter: (row, col) => {
        const current = live.current.lines;
        const hidden = (r: number) => hiddenRef.current[r] ?? false;
        const next = nextEditableCell(row, col, current[row]?.line_type, current.length, hidden);
        if (next.append || next.row !== row) remember(row);
        if (next.append) {
          append();
          return;
        }
        live.current.kb.setFocus({ row: next.row, col: next.col, editing: true });
        live.current.kb.focusCell(next.row, next.col);
      },
      remove: (row) => {
        keepScroll();
        const current = live.current.lines;
        live.current.onChange(renumberLines(current.filter((_, i) => i !== row)));
      },
      editItem: (row) => {
        const line = live.current.lines[row];
        if (line?.catalog_item_id) setItemDialog({ key: line.key, itemId: line.catalog_item_id });
      },
      handleDown: (row, event) => {
        if (event.button !== 0) return;
        event.currentTarget.setPointerCapture?.(event.pointerId);
        pointer.current = { row, y: event.clientY, dragging: false, over: null };
      },
      handleMove: (event) => {
        const p = pointer.current;
        if (!p) return;
        if (!p.dragging && Math.abs(event.clientY - p.y) <= DRAG_THRESHOLD) return;
        p.dragging = true;
        const under = document.elementFromPoint?.(event.clientX, event.clientY)?.closest("[data-row-idx]");
        const over = under ? Number(under.getAttribute("data-row-idx")) : null;
        if (over !== null && Number.isFinite(over)) p.over = over;
        setDrag({ from: p.row, over: p.over });
      },
      handleUp: (row, event) => {
        const p = pointer.current;
        pointer.current = null;
        event.currentTarget.releasePointerCapture?.(event.pointerId);
        setDrag(null);
        if (!p) return;
        if (p.dragging) {
          if (p.over === null || p.over === p.row) return;
          keepScroll();
          live.current.onChange(moveLine(live.current.lines, p.row, p.over));
          return;
        }
        live.current.kb.setFocus({ row, col: 0, editing: false });
        live.current.onFocusCell?.(row, 0);
      },
      contextMenu: (row, x, y) => {
        const a = live.current.actions;
        if (!a.duplicate && !a.insertAbove && !a.insertBelow && !a.copy) return false;
        setMenu({ x, y, row });
        return true;
      },
    };
    // keepScroll is stable for the grid's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Fill-down: the focused field from the row above, the row remembered at once.
  useEffect(() => {
    const table = kb.tableRef.current;
    if (!table) return;
    const onFill = (event: Event) => {
      const { row, col } = (event as CustomEvent<{ row: number; col: number }>).detail;
      const current = live.current.lines;
      if (row <= 0 || !current[row] || !current[row - 1]) return;
      const patch = fillDownPatch(col, current[row - 1]);
      if (!patch) return;
      const filled = { ...current[row], ...patch };
      const list = current.slice();
      list[row] = filled;
      live.current.onChange(list);
      const store = useEstimateEditorStore.getState();
      if (filled.line_type !== "section" && filled.name.trim() !== "") {
        remembered.current = row;
        store.rememberNow(filled).then(
          (id) => {
            if (!id) return;
            const now = live.current.lines;
            const at = now.findIndex((l) => l.key === filled.key);
            if (at >= 0) live.current.onChange(now.map((l, i) => (i === at ? { ...l, catalog_item_id: id } : l)));
          },
          (error) => console.error("remember line", error),
        );
      }
    };
    table.addEventListener(FILL_DOWN_EVENT, onFill);
    return () => table.removeEventListener(FILL_DOWN_EVENT, onFill);
  }, [kb.tableRef]);

  // The rows on screen, and a margin of rows around them, get their inputs as the grid scrolls.
  useEffect(() => {
    const root = container.current;
    if (!root) return;
    let frame = 0;
    const wakeVisible = () => {
      frame = 0;
      const box = root.getBoundingClientRect();
      const rowAt = (y: number) => {
        const hit = document.elementFromPoint?.(box.left + 8, y)?.closest("[data-row-idx]");
        return hit ? Number(hit.getAttribute("data-row-idx")) : null;
      };
      const first = rowAt(box.top + 40) ?? 0;
      const last = rowAt(box.bottom - 4) ?? first + WAKE_MARGIN_ROWS;
      const rows: number[] = [];
      const end = Math.min(live.current.lines.length - 1, last + WAKE_MARGIN_ROWS);
      for (let r = Math.max(0, first - WAKE_MARGIN_ROWS); r <= end; r++) rows.push(r);
      wakeRows(rows);
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(wakeVisible);
    };
    root.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      root.removeEventListener("scroll", onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [wakeRows]);

  // A new filter starts again at the first cell.
  const firstFilter = useRef(true);
  useEffect(() => {
    if (firstFilter.current) {
      firstFilter.current = false;
      return;
    }
    kb.setFocus({ row: 0, col: 0, editing: false });
    live.current.onFocusCell?.(0, 0);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [categoryFilter]);

  // The context menu closes on any other click.
  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const timer = setTimeout(() => {
      window.addEventListener("click", close);
      window.addEventListener("contextmenu", close);
    });
    return () => {
      clearTimeout(timer);
      window.removeEventListener("click", close);
      window.removeEventListener("contextmenu", close);
    };
  }, [menu]);

  const shownColumns = useMemo(
    () => columnsForMask(columns, mask ?? modePresets.simple).filter((c) => c.visible),
    [columns, mask],
  );

  const saveColumns = (next: GridColumn[]) => {
    setColumns(next);
    saveSettings({ columns: next });
  };

  const startResize = (column: GridColumn, event: ReactMouseEvent) => {
    event.preventDefault();
    const startX = event.clientX;
    const start = column.width ?? (columnWidthStyle(column)?.width as number | undefined) ?? FALLBACK_WIDTH;
    const zoom = zoomFactor();
    let latest = columns;
    const onMove = (e: MouseEvent) => {
      const width = Math.round(Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, start + (e.clientX - startX) / zoom)));
      latest = latest.map((c) => (c.id === column.id ? { ...c, width } : c));
      setColumns(latest);
    };
    const onUp = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      saveSettings({ columns: latest });
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
  };

  const focus = kb.focus;
  const menuRow = menu?.row ?? -1;

  return (
    <div className="print-area flex min-h-0 min-w-0 flex-1 flex-col">
      <div ref={container} className="editor-scroll panel min-h-0 flex-1 overflow-y-auto">
        <div className="editor-sheet">
          <h1 className="print-heading hidden text-lg font-bold print:block">{objectName}</h1>
          <table ref={kb.tableRef} className="estimate-table w-full table-fixed border-collapse">
            <colgroup>
              {shownColumns.map((c) => (
                <col
                  key={c.id}
                  style={
                    c.id === "name" ? undefined : ({ width: c.width ?? columnWidthStyle(c)?.width } as CSSProperties)
                  }
                />
              ))}
            </colgroup>
            <thead className="sticky top-0 z-10">
              <tr>
                {shownColumns.map((c) => (
                  <th
                    key={c.id}
                    style={columnWidthStyle(c)}
                    title={c.id === "unit" ? "Единица измерения" : undefined}
                    className={`relative ${c.id === "type" || c.id === "actions" ? "no-print" : ""}`}
                  >
                    {c.title}
                    {c.id !== "actions" && (
                      <span
                        className="col-resize no-print absolute top-0 right-0 h-full w-1.5 cursor-col-resize"
                        data-resize={c.id}
                        onMouseDown={(e) => startResize(c, e)}
                      />
                    )}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {lines.map((line, row) => (
                <GridRow
                  key={line.key ?? `row-${row}`}
                  line={line}
                  row={row}
                  columns={shownColumns}
                  hidden={hiddenRows[row]}
                  dragging={drag?.from === row}
                  dropTarget={drag?.over === row}
                  findHit={highlightRows.has(row)}
                  trailing={isTrailingBlankLine(lines, row)}
                  outlinedCol={focus.row === row && !focus.editing ? focus.col : null}
                  live={row < ROWS_LIVE_AT_START || awake.has(line.key ?? "")}
                  handlers={handlers}
                />
              ))}
            </tbody>
          </table>
        </div>
      </div>
      <div className="no-print mt-2 flex items-center gap-2">
        <button type="button" className="rounded border px-2 py-1 text-sm" onClick={handlers.add}>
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
          onSaved={(item) => {
            const current = live.current.lines;
            const row = current.findIndex((l) => l.key === itemDialog.key);
            if (row >= 0)
              live.current.onChange(
                current.map((l, i) => (i === row ? { ...l, ...catalogItemEditPatch(item, l) } : l)),
              );
          }}
        />
      )}
      {menu &&
        createPortal(
          <div
            className="row-menu panel fixed z-[1000] flex flex-col py-1 text-sm"
            style={{ left: menu.x, top: menu.y }}
            role="menu"
          >
            {(
              [
                ["Дублировать", duplicate],
                ["Вставить выше", insertAbove],
                ["Вставить ниже", insertBelow],
                ["Копировать (TSV)", copy],
              ] as const
            ).map(([label, action]) =>
              action ? (
                <button
                  key={label}
                  type="button"
                  role="menuitem"
                  className="px-3 py-1 text-left hover:bg-[var(--accent-soft)]"
                  onClick={() => {
                    setMenu(null);
                    action(menuRow);
                  }}
                >
                  {label}
                </button>
              ) : null,
            )}
          </div>,
          document.body,
        )}
    </div>
  );
}

export { cellColumnIndex };
