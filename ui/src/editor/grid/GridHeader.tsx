// The grid's columns: their widths (scaled by the editor zoom) and the header with its resize handles.
import { forwardRef, type CSSProperties, type MouseEvent as ReactMouseEvent } from "react";
import { columnWidthStyle, type GridColumn } from "../../settings/columns";
import { zoomFactor } from "../zoom";

const MIN_WIDTH = 32;
const MAX_WIDTH = 480;
const FALLBACK_WIDTH = 80;
/**
 * The name column never gets narrower than this on screen, whatever the zoom: room for a name
 * box of 140 px beside the category chip and the catalogue pencil.
 */
export const NAME_MIN_WIDTH = 172;
const BORDER_SLACK = 12;

/** A column's width in px at zoom 1: its own, else its fallback; none for the name. */
export function columnWidth(column: GridColumn): number | undefined {
  if (column.id === "name") return undefined;
  return column.width ?? (columnWidthStyle(column)?.width as number | undefined);
}

const zoomed = (px: number) => `calc(${px}px * var(--table-zoom, 1))`;

/** The № column's width at zoom 1 for row numbers of this many digits: the handle and the number. */
export function rowNumberWidth(digits: number): number {
  return 20 + 8 * digits;
}

/** The columns with the № column widened, where it must be, to hold row numbers of `digits` digits. */
export function fitRowNumbers(columns: GridColumn[], digits: number): GridColumn[] {
  const need = rowNumberWidth(digits);
  return columns.map((c) => (c.id === "num" && (columnWidth(c) ?? 0) < need ? { ...c, width: need } : c));
}

/** The table's least width: the fixed columns and the name's minimum, so the name is never squeezed. */
export function tableMinWidth(columns: GridColumn[]): string {
  const fixed = columns.reduce((sum, c) => sum + (columnWidth(c) ?? 0), 0);
  const name = columns.find((c) => c.id === "name");
  const nameMin = name?.width ?? NAME_MIN_WIDTH;
  // A few px more for the cells' borders, which the collapsed table takes from its columns.
  return `calc(${zoomed(fixed)} + max(${nameMin}px, ${zoomed(nameMin)}) + ${BORDER_SLACK}px)`;
}

export function GridColgroup({ columns }: { columns: GridColumn[] }) {
  return (
    <colgroup>
      {columns.map((c) => {
        const width = columnWidth(c);
        return <col key={c.id} style={width === undefined ? undefined : { width: zoomed(width) }} />;
      })}
    </colgroup>
  );
}

function headerStyle(column: GridColumn): CSSProperties | undefined {
  const style = columnWidthStyle(column);
  if (!style) return undefined;
  const scaled: CSSProperties = {};
  for (const [k, v] of Object.entries(style)) {
    (scaled as Record<string, unknown>)[k] = typeof v === "number" ? zoomed(v) : v;
  }
  if (column.id === "name") scaled.minWidth = `max(${NAME_MIN_WIDTH}px, ${scaled.minWidth})`;
  return scaled;
}

interface HeaderProps {
  columns: GridColumn[];
  /** Every column of the grid's list, shown or not, and the callbacks that take a changed one. */
  all: GridColumn[];
  onResize: (columns: GridColumn[]) => void;
  onResized: (columns: GridColumn[]) => void;
}

export const GridHeader = forwardRef<HTMLTableSectionElement, HeaderProps>(function GridHeader(
  { columns, all, onResize, onResized },
  ref,
) {
  const startResize = (column: GridColumn, event: ReactMouseEvent) => {
    event.preventDefault();
    const startX = event.clientX;
    const start = column.width ?? (columnWidthStyle(column)?.width as number | undefined) ?? FALLBACK_WIDTH;
    const zoom = zoomFactor();
    let latest = all;
    const onMove = (e: MouseEvent) => {
      const width = Math.round(Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, start + (e.clientX - startX) / zoom)));
      latest = latest.map((c) => (c.id === column.id ? { ...c, width } : c));
      onResize(latest);
    };
    const onUp = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      onResized(latest);
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
  };

  return (
    <thead ref={ref} className="sticky top-0 z-10">
      <tr>
        {columns.map((c) => (
          <th
            key={c.id}
            style={headerStyle(c)}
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
  );
});
