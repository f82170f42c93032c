// What the editor page hands the formula bar. The bar's and the panel's changes go back through
// the store's update with recalculation, so a change and its new quantities are one step.

import type { OtherLine } from "./FormulaBar";
import type { FormulaLine } from "./recalculate";

type NamedLine = FormulaLine & { name: string };

export interface FormulaBarInput {
  formula: string;
  rowById: Map<number, number>;
  otherLines: OtherLine[];
}

/** The bar's inputs for the focused row: its formula, the rows of all saved lines, the others. */
export function formulaBarInput(lines: readonly NamedLine[], focusedRow: number): FormulaBarInput {
  const focused = lines[focusedRow];
  const rowById = new Map<number, number>();
  const otherLines: OtherLine[] = [];
  lines.forEach((line, i) => {
    if (line.id == null) return;
    if (!rowById.has(line.id)) rowById.set(line.id, i + 1);
    if (line.id !== focused?.id) otherLines.push({ id: line.id, row: i + 1, name: line.name });
  });
  return { formula: focused?.formula ?? "", rowById, otherLines };
}
