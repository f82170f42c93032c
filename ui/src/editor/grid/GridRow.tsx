// One line of the estimate grid: the cells its line type edits, the drag handle and the delete button.
import {
  memo,
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
  type ReactNode,
} from "react";
import { flushSync } from "react-dom";
import type { CatalogItem } from "../../api/types";
import type { GridColumn } from "../../settings/columns";
import { NameInput } from "../../inputs/NameInput";
import { NumericCell } from "../../inputs/NumericCell";
import { TextCell } from "../../inputs/TextCell";
import { UnitInput } from "../../inputs/UnitInput";
import { categoryLabel, guessCategory, holdsOwnFigures, nextCategory, type EditorLine } from "../../lines/lineModel";
import { nameCellStyle, rowFillStyle } from "../rowFormat";
import { formatMoney, lineAmount } from "../../lines/totals";
import { numberText } from "../../inputs/numberText";
import type { PlainRowQueue } from "./plainRows";

export const typeOptions = [
  ["full", "Полная"],
  ["section", "Раздел"],
  ["fixed", "Фикс. сумма"],
  ["quantity_only", "Без цены"],
] as const;

// What a row hands back to the grid; the grid reads the current lines when one is called.
export interface RowHandlers {
  change: (row: number, patch: Partial<EditorLine>) => void;
  pick: (row: number, item: CatalogItem) => void;
  focusCell: (row: number, col: number) => void;
  enter: (row: number, col: number) => void;
  remove: (row: number) => void;
  editItem: (row: number) => void;
  handleDown: (row: number, event: PointerEvent<HTMLElement>) => void;
  handleMove: (event: PointerEvent<HTMLElement>) => void;
  handleUp: (row: number, event: PointerEvent<HTMLElement>) => void;
  contextMenu: (row: number, x: number, y: number) => boolean;
}

/** A name style whose font size follows the editor zoom like the rest of the grid. */
export function zoomedNameStyle(line: EditorLine): CSSProperties {
  const style = nameCellStyle(line);
  if (style.fontSize !== undefined) style.fontSize = `calc(${String(style.fontSize)} * var(--table-zoom, 1))`;
  return style;
}

/** The price cell exists for "full" lines and for any type the grid does not know. */
export const hasPrice = (line: EditorLine) =>
  line.line_type !== "section" && line.line_type !== "fixed" && line.line_type !== "quantity_only";
export const hasUnit = (line: EditorLine) => line.line_type !== "section" && line.line_type !== "fixed";

interface RowProps {
  line: EditorLine;
  row: number;
  columns: GridColumn[];
  hidden: boolean;
  dragging: boolean;
  dropTarget: boolean;
  /** The dragged row comes from above, so it lands below the drop row and the line is drawn there. */
  dropBelow: boolean;
  findHit: boolean;
  trailing: boolean;
  outlinedCol: number | null;
  handlers: RowHandlers;
  /** Measures the row for the virtual window. */
  measure: (element: HTMLTableRowElement | null) => void;
  /** Read when the row comes into the page: the view is scrolling, so it starts as plain text. */
  plain: boolean;
  /** The row must have its fields now (it has the focus, or is next to it, or was revealed). */
  kept: boolean;
  /** Where a plain row waits for its fields. */
  fields: PlainRowQueue;
}

/** Props compared for drawing a row again: `plain` only counts when the row comes into the page. */
function sameRow(a: RowProps, b: RowProps): boolean {
  for (const key of Object.keys(a) as (keyof RowProps)[]) if (key !== "plain" && a[key] !== b[key]) return false;
  return true;
}

/** A field's text drawn without the field, in its place and look, until the row gets its fields. */
function PlainText({
  text,
  placeholder,
  className,
  style,
}: {
  text: string;
  placeholder?: string;
  className?: string;
  style?: CSSProperties;
}) {
  const empty = text === "";
  const classes = ["cell-plain", className, empty && placeholder ? "cell-plain-placeholder" : ""].filter(Boolean);
  return (
    <span className={classes.join(" ")} style={style}>
      <span className="cell-plain-text">{empty ? placeholder || "\u200b" : text}</span>
    </span>
  );
}

/**
 * A press on a plain row: its fields are drawn at once and the field under the pointer takes the
 * focus as the click would have given it (a number field with its text selected, so a figure typed
 * next replaces the one shown; a text field with the caret where the pointer was), so the keys
 * typed next land in the line clicked, never in the field that had the focus before.
 */
function pressOnPlainRow(event: MouseEvent<HTMLTableRowElement>, drawFields: () => void) {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  const placed = event.target.closest(".cell-plain, .plain-select");
  const cell = placed?.closest("td");
  if (!cell || !event.currentTarget.contains(cell)) return;
  event.preventDefault();
  // Where in the text the pointer is: the field's caret goes there, as the click would put it.
  const caret = document.caretRangeFromPoint?.(event.clientX, event.clientY);
  const text = placed?.querySelector(".cell-plain-text")?.firstChild;
  const at =
    caret && text && caret.startContainer === text && !placed?.classList.contains("cell-plain-placeholder")
      ? caret.startOffset
      : null;
  flushSync(drawFields);
  const field = cell.querySelector<HTMLInputElement | HTMLSelectElement>("input, select");
  if (!field) {
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    return;
  }
  field.focus({ preventScroll: true });
  if (field instanceof HTMLInputElement) {
    if (field.inputMode === "decimal") field.select();
    else {
      const to = Math.min(at ?? field.value.length, field.value.length);
      field.setSelectionRange(to, to);
    }
  }
}

const KEY_COLUMNS = [0, 1, 2, 3, 4] as const;

/**
 * The callbacks a row gives its cells, made once for the row's life: they read the row's position
 * when they run, so a line inserted or removed above leaves the cells as they were and only the
 * row's own number and attributes are drawn again.
 */
function useCellCallbacks(handlers: RowHandlers, row: number) {
  const at = useRef(row);
  at.current = row;
  return useMemo(() => {
    const set = (patch: Partial<EditorLine>) => handlers.change(at.current, patch);
    return {
      key: KEY_COLUMNS.map((col) => (event: KeyboardEvent<HTMLInputElement>) => {
        if (event.key === "Enter" && !event.nativeEvent.isComposing) {
          event.preventDefault();
          handlers.enter(at.current, col);
        }
      }),
      focus: KEY_COLUMNS.map((col) => () => handlers.focusCell(at.current, col)),
      name: (name: string, picked?: CatalogItem) =>
        picked
          ? handlers.pick(at.current, picked)
          : set({ name, catalog_item_id: null, category: guessCategory(name) }),
      nameEnter: () => handlers.enter(at.current, 0),
      heading: (name: string) => set({ name }),
      sku: (text: string) => set({ sku: text === "" ? null : text }),
      cost: (n: number | null) => set({ cost_price: n }),
      unit: (unit: string) => set({ unit }),
      quantity: (n: number | null) => set({ quantity: n ?? undefined }),
      price: (n: number | null) => set({ unit_price: n ?? undefined }),
      fixed: (n: number | null) => set({ fixed_total: n ?? undefined }),
      lineType: (lineType: EditorLine["line_type"]) => set({ line_type: lineType }),
    };
  }, [handlers]);
}

/** The type select, drawn again only when the line's type changes. */
const TypeSelect = memo(function TypeSelect({
  value,
  onChange,
}: {
  value: EditorLine["line_type"];
  onChange: (lineType: EditorLine["line_type"]) => void;
}) {
  return (
    <select
      aria-label="Тип строки"
      className="type-select w-full"
      value={value}
      onChange={(e) => onChange(e.target.value as EditorLine["line_type"])}
    >
      {typeOptions.map(([v, label]) => (
        <option key={v} value={v}>
          {label}
        </option>
      ))}
    </select>
  );
});

export const GridRow = memo(function GridRow({
  line,
  row,
  columns,
  hidden,
  dragging,
  dropTarget,
  dropBelow,
  findHit,
  trailing,
  outlinedCol,
  handlers,
  measure,
  plain,
  kept,
  fields,
}: RowProps) {
  const on = useCellCallbacks(handlers, row);
  // A row that came into the page while the view scrolled is drawn as plain text until the
  // scrolling stops, or at once when it is needed (the focus, a press on it).
  const [hasFields, setHasFields] = useState(!plain || kept);
  const drawn = hasFields || kept;
  useEffect(() => {
    if (kept && !hasFields) setHasFields(true);
    if (drawn) return;
    return fields.add(() => setHasFields(true));
  }, [kept, hasFields, drawn, fields]);
  // The name's style is a new object only when the line's format changes, so the name input
  // is not drawn again for a line that only moved.
  const { format_json: format, name_bold: nameBold, line_type: lineType } = line;
  const nameStyle = useMemo(
    () => zoomedNameStyle({ format_json: format, name_bold: nameBold, line_type: lineType } as EditorLine),
    [format, nameBold, lineType],
  );
  // A row hidden by the category filter takes no room and draws no cells.
  if (hidden) return <tr data-row-idx={row} data-index={row} ref={measure} hidden />;
  const isSection = line.line_type === "section";
  const classes = [
    isSection ? "font-semibold" : "",
    dragging ? "row-dragging" : "",
    dropTarget && !dragging ? "row-drop" : "",
    dropTarget && !dragging && dropBelow ? "row-drop-below" : "",
    findHit ? "row-find-hit" : "",
    trailing ? "no-print" : "",
  ]
    .filter(Boolean)
    .join(" ");
  const cellProps = (col: number) => ({
    "data-cell": `${row}-${col}`,
    className: outlinedCol === col ? "cell-focused" : undefined,
  });
  const set = (patch: Partial<EditorLine>) => handlers.change(row, patch);

  // The chip and the pencil are the pointer's: Tab goes from the name to the row's next field.
  // Buttons, also in a plain row: they cost little to draw and give the row its height.
  const nameButtons = (
    <>
      {line.name.trim() !== "" && (
        <button
          type="button"
          tabIndex={-1}
          className="category-chip no-print shrink-0 rounded bg-[var(--bg-nest)]"
          title="Категория (клик — сменить)"
          aria-label={categoryLabel(line.category)}
          onClick={() => set({ category: nextCategory(line.category) })}
        >
          {/* The word where the cell has room for it beside the name, else its first letter. */}
          <span className="chip-word">{categoryLabel(line.category)}</span>
          <span className="chip-letter" aria-hidden>
            {categoryLabel(line.category).charAt(0)}
          </span>
        </button>
      )}
      {line.catalog_item_id ? (
        <button
          type="button"
          tabIndex={-1}
          className="grid-pencil no-print shrink-0"
          title="Изменить в справочнике"
          onClick={() => handlers.editItem(row)}
        >
          ✎
        </button>
      ) : null}
    </>
  );

  // A row drawn while the view scrolls shows each field's text in its place (`asText`), the
  // buttons as they are.
  const number = (value: number | null | undefined) => <PlainText text={numberText(value)} className="text-right" />;
  const field = (withField: () => ReactNode, asText: () => ReactNode) => (drawn ? withField() : asText());
  /** A number cell the keyboard walks (quantity, price, fixed sum), or its text. */
  const keyedNumber = (col: 2 | 3 | 4, value: number | null | undefined, onChange: (n: number | null) => void) =>
    field(
      () => <NumericCell value={value} onChange={onChange} onKeyDown={on.key[col]} onFocus={on.focus[col]} />,
      () => number(value),
    );

  const cell = (column: GridColumn) => {
    switch (column.id) {
      case "num":
        return (
          <td key="num" className="grid-num text-center text-neutral-500">
            <span
              className="drag-handle no-print cursor-grab select-none pr-1"
              title="Перетащить или выбрать строку"
              onPointerDown={(e) => handlers.handleDown(row, e)}
              onPointerMove={handlers.handleMove}
              onPointerUp={(e) => handlers.handleUp(row, e)}
              onPointerCancel={(e) => handlers.handleUp(row, e)}
              // No text selection starts from the handle.
              onMouseDown={(e) => e.preventDefault()}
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
              {field(
                () => (
                  <TextCell
                    value={line.name}
                    placeholder="Название раздела"
                    className="font-semibold"
                    style={nameStyle}
                    onChange={on.heading}
                    onKeyDown={on.key[0]}
                    onFocus={on.focus[0]}
                  />
                ),
                () => (
                  <PlainText
                    text={line.name}
                    placeholder="Название раздела"
                    className="font-semibold"
                    style={nameStyle}
                  />
                ),
              )}
            </td>
          );
        }
        return (
          <td key="name" {...cellProps(0)}>
            <div className="name-cell flex items-center gap-0.5">
              <div className="min-w-0 flex-1">
                {field(
                  () => (
                    <NameInput
                      value={line.name}
                      bold={!!line.name_bold}
                      keepsFigures={holdsOwnFigures(line)}
                      style={nameStyle}
                      onChange={on.name}
                      onEnter={on.nameEnter}
                      onFocus={on.focus[0]}
                    />
                  ),
                  () => (
                    <PlainText
                      text={line.name}
                      placeholder="Наименование"
                      className={line.name_bold ? "font-semibold" : undefined}
                      style={nameStyle}
                    />
                  ),
                )}
              </div>
              {nameButtons}
            </div>
          </td>
        );
      case "sku":
        return (
          <td key="sku">
            {isSection
              ? null
              : field(
                  () => <TextCell value={line.sku ?? ""} onChange={on.sku} />,
                  () => <PlainText text={line.sku ?? ""} />,
                )}
          </td>
        );
      case "cost":
        return (
          <td key="cost">
            {isSection
              ? null
              : field(
                  () => <NumericCell value={line.cost_price} onChange={on.cost} />,
                  () => number(line.cost_price),
                )}
          </td>
        );
      case "unit":
        return (
          <td key="unit" {...cellProps(1)}>
            {hasUnit(line)
              ? field(
                  () => (
                    <UnitInput
                      gridCell
                      value={line.unit ?? ""}
                      onChange={on.unit}
                      onKeyDown={on.key[1]}
                      onFocus={on.focus[1]}
                    />
                  ),
                  () => <PlainText text={line.unit ?? ""} />,
                )
              : null}
          </td>
        );
      case "qty":
        return (
          <td key="qty" {...cellProps(2)}>
            {hasUnit(line) ? keyedNumber(2, line.quantity, on.quantity) : null}
          </td>
        );
      case "price":
        return (
          <td key="price" {...cellProps(3)}>
            {hasPrice(line) ? keyedNumber(3, line.unit_price, on.price) : null}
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
              keyedNumber(4, line.fixed_total, on.fixed)
            ) : (
              <span className="line-total">{formatMoney(lineAmount(line))}</span>
            )}
          </td>
        );
      case "type":
        return (
          <td key="type" className="type-cell no-print">
            {isSection
              ? null
              : field(
                  () => <TypeSelect value={line.line_type} onChange={on.lineType} />,
                  () => (
                    <span className="plain-select type-select">
                      {typeOptions.find(([v]) => v === line.line_type)?.[1] ?? line.line_type}
                    </span>
                  ),
                )}
          </td>
        );
      case "actions":
        return (
          <td key="actions" className="no-print text-center">
            {/* Out of the Tab order: Tab, Tab, Enter from a price must never delete the row. */}
            <button
              type="button"
              tabIndex={-1}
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

  return (
    <tr
      data-row-idx={row}
      data-index={row}
      ref={measure}
      className={classes || undefined}
      style={rowFillStyle(line, isSection)}
      onContextMenu={(e) => {
        if (handlers.contextMenu(row, e.clientX, e.clientY)) e.preventDefault();
      }}
      onMouseDown={drawn ? undefined : (e) => pressOnPlainRow(e, () => setHasFields(true))}
    >
      {columns.map(cell)}
    </tr>
  );
}, sameRow);
