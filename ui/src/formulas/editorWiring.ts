// How the editor page feeds the formula bar and the calculators panel and takes their changes
// back: each change is one store update that also recalculates the lines.

import type { Estimate } from "../api/types";
import type { OtherLine } from "./FormulaBar";
import { recalculateLineFormulas, type FormulaLine } from "./recalculate";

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

/** The lines with the focused row's formula replaced and every formula recalculated. */
export function withLineFormula<L extends FormulaLine>(
  lines: readonly L[],
  row: number,
  formula: string,
  calcParamsJson: string | null,
): L[] {
  if (row < 0 || row >= lines.length) return [...lines];
  const next = lines.map((line, i) => (i === row ? { ...line, formula } : line));
  return recalculateLineFormulas(next, calcParamsJson);
}

/** The estimate with new calculator parameters, and the lines recalculated with them. */
export function withCalcParams<E extends Pick<Estimate, "calc_params_json">, L extends FormulaLine>(
  data: { estimate: E; lines: L[] },
  calcParamsJson: string,
): { estimate: E; lines: L[] } {
  return {
    estimate: { ...data.estimate, calc_params_json: calcParamsJson },
    lines: recalculateLineFormulas(data.lines, calcParamsJson),
  };
}
