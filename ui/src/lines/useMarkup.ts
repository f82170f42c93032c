import { useEffect, useMemo, useRef, useState } from "react";
import { CommandApi, errorText } from "../api/commands";
import type { EstimateFooter } from "../api/types";
import type { EditorLine } from "./lineModel";
import { computeEditorTotals, totalsWithMarkup, type EditorTotals } from "./totals";

export const MARKUP_DELAY_MS = 300;

type MarkupBase = Pick<EditorTotals, "works" | "materials" | "delivery" | "equipment" | "extras">;

/** The six variables a markup formula sees, in the order the native evaluator gets them. */
function markupVariables({ works, materials, delivery, equipment, extras }: MarkupBase, advance: number) {
  return { works, materials, delivery, equipment, advance, extras };
}

/**
 * The markup these lines and this footer come to, as the totals panel settles on it: 0 without a
 * formula, after an error and for a result that is not finite.
 */
export async function evaluateMarkup(
  lines: Parameters<typeof computeEditorTotals>[0],
  footer: EstimateFooter,
): Promise<number> {
  const formula = footer.markup_formula?.trim() ?? "";
  if (!formula) return 0;
  try {
    const value = await CommandApi.evaluateFormula(
      formula,
      markupVariables(computeEditorTotals(lines, footer), footer.advance),
    );
    return typeof value === "number" && Number.isFinite(value) ? value : 0;
  } catch {
    return 0;
  }
}

/** The live totals with the markup formula evaluated natively, 300 ms after the last change. */
export function useMarkup(lines: EditorLine[], footer: EstimateFooter): { totals: EditorTotals; markupError: string } {
  const base = useMemo(() => computeEditorTotals(lines, footer), [lines, footer]);
  const [markup, setMarkup] = useState(0);
  const [markupError, setMarkupError] = useState("");
  // Only the reply to the latest request counts; an earlier one arriving late is dropped.
  const latest = useRef(0);
  const formula = footer.markup_formula?.trim() ?? "";
  const { works, materials, delivery, equipment, extras } = base;
  const advance = footer.advance;

  useEffect(() => {
    const ticket = ++latest.current;
    if (!formula) {
      setMarkup(0);
      setMarkupError("");
      return;
    }
    const timer = setTimeout(() => {
      CommandApi.evaluateFormula(
        formula,
        markupVariables({ works, materials, delivery, equipment, extras }, advance),
      ).then(
        (value) => {
          if (ticket !== latest.current) return;
          setMarkup(typeof value === "number" && Number.isFinite(value) ? value : 0);
          setMarkupError("");
        },
        (error) => {
          if (ticket !== latest.current) return;
          setMarkup(0);
          setMarkupError(errorText(error));
        },
      );
    }, MARKUP_DELAY_MS);
    return () => clearTimeout(timer);
  }, [formula, advance, footer.extras_json, works, materials, delivery, equipment, extras]);

  const totals = useMemo(() => totalsWithMarkup(base, footer, markup), [base, footer, markup]);
  return { totals, markupError };
}
