// The grid for paper: every shown line as plain text, drawn from the lines only while printing,
// since the screen's table holds just the rows near the view.
import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import type { GridColumn } from "../../settings/columns";
import { numberText } from "../../inputs/numberText";
import { lineMatchesCategory, type CategoryFilter, type EditorLine } from "../../lines/lineModel";
import { isTrailingBlankLine } from "../lineOps";
import { nameCellStyle, rowFillStyle } from "../rowFormat";
import { formatMoney, lineAmount } from "../../lines/totals";
import { hasPrice, hasUnit } from "./GridRow";

/** Raised on the window by the page's print action before the print panel opens and after it closes. */
export const PRINT_START_EVENT = "vornex-print-start";
export const PRINT_END_EVENT = "vornex-print-end";

const UNPRINTED = new Set(["type", "actions"]);

/** True from the moment printing starts until it ends (the browser's own events count too). */
export function usePrinting(): boolean {
  const [printing, setPrinting] = useState(false);
  useEffect(() => {
    // Drawn at once, inside the event, so the print layout exists when the page is printed.
    const start = () => flushSync(() => setPrinting(true));
    const end = () => setPrinting(false);
    const events: [string, () => void][] = [
      [PRINT_START_EVENT, start],
      ["beforeprint", start],
      [PRINT_END_EVENT, end],
      ["afterprint", end],
    ];
    for (const [name, fn] of events) window.addEventListener(name, fn);
    return () => {
      for (const [name, fn] of events) window.removeEventListener(name, fn);
    };
  }, []);
  return printing;
}

function cellText(line: EditorLine, row: number, id: string): string {
  const isSection = line.line_type === "section";
  switch (id) {
    case "num":
      return String(row + 1);
    case "name":
      return line.name;
    case "sku":
      return isSection ? "" : (line.sku ?? "");
    case "cost":
      return isSection ? "" : numberText(line.cost_price);
    case "unit":
      return hasUnit(line) ? (line.unit ?? "") : "";
    case "qty":
      return hasUnit(line) ? numberText(line.quantity) : "";
    case "price":
      return hasPrice(line) ? numberText(line.unit_price) : "";
    case "total":
      if (isSection) return "";
      return line.line_type === "fixed" ? numberText(line.fixed_total) : formatMoney(lineAmount(line));
    default:
      return "";
  }
}

interface PrintTableProps {
  lines: EditorLine[];
  columns: GridColumn[];
  categoryFilter: CategoryFilter;
  colWidth: (column: GridColumn) => number | undefined;
}

export function PrintTable({ lines, columns, categoryFilter, colWidth }: PrintTableProps) {
  const shown = columns.filter((c) => !UNPRINTED.has(c.id));
  return (
    <table className="estimate-table print-table w-full table-fixed border-collapse">
      <colgroup>
        {shown.map((c) => (
          <col key={c.id} style={c.id === "name" ? undefined : { width: colWidth(c) }} />
        ))}
      </colgroup>
      <thead>
        <tr>
          {shown.map((c) => (
            <th key={c.id}>{c.title}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {lines.map((line, row) => {
          if (!lineMatchesCategory(line, categoryFilter) || isTrailingBlankLine(lines, row)) return null;
          const isSection = line.line_type === "section";
          return (
            <tr
              key={line.key ?? row}
              className={isSection ? "font-semibold" : undefined}
              style={rowFillStyle(line, isSection)}
            >
              {shown.map((c) => (
                <td
                  key={c.id}
                  className={["qty", "price", "total", "cost"].includes(c.id) ? "text-right tabular-nums" : undefined}
                  style={c.id === "name" ? nameCellStyle(line) : undefined}
                >
                  {cellText(line, row, c.id)}
                </td>
              ))}
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
