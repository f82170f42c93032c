import { useLayoutEffect, useRef } from "react";
import { onReferenceKey, referenceIdOf, syncReferenceButtons, useRowWheel, type ReferenceLine } from "./referenceStrip";
import {
  appendLineReference,
  appendOperator,
  appendWalls,
  flattenFormula,
  formulaChipText,
  formulaOperators,
  parseLineFormula,
  unknownName,
  unknownNameMessage,
} from "./lineFormula";

export type OtherLine = ReferenceLine;

export interface FormulaBarProps {
  /** The focused line's formula; empty when it has none. */
  formula: string;
  /** Row number (position + 1) of every line that has an id. */
  rowById: ReadonlyMap<number, number>;
  /** The lines with an id other than the focused line's, offered as references. */
  otherLines: readonly OtherLine[];
  onChange: (formula: string) => void;
}

interface Chip {
  text: string;
  missing: boolean;
}

/** The chips of a formula that parses; else null, with the message to show when there is one. */
function formulaChips(formula: string, rowById: ReadonlyMap<number, number>): { chips: Chip[] | null; told: string } {
  const parsed = parseLineFormula(formula);
  if (!parsed.ok) return { chips: null, told: parsed.tell ? parsed.error : "" };
  const chips = flattenFormula(parsed.node).map((node) => ({
    text: formulaChipText(node, rowById),
    missing: node.kind === "line" && !rowById.has(node.id),
  }));
  const unknown = unknownName(parsed.node);
  return { chips, told: unknown === null ? "" : (unknownNameMessage(unknown) ?? "") };
}

export function FormulaBar({ formula, rowById, otherLines, onChange }: FormulaBarProps) {
  const blank = formula.trim() === "";
  const { chips, told } = blank ? { chips: [], told: "" } : formulaChips(formula, rowById);
  const tool = "btn-secondary px-2 py-0.5";
  const strip = useRef<HTMLDivElement>(null);
  useRowWheel(strip, otherLines.length > 0);
  // The reference buttons are kept by the strip itself (one per line of a long estimate).
  const lastSync = useRef<{ strip: HTMLElement; lines: readonly OtherLine[] } | null>(null);
  useLayoutEffect(() => {
    const el = strip.current;
    if (!el) return;
    const last = lastSync.current;
    if (last?.strip === el && sameReferences(last.lines, otherLines)) return;
    syncReferenceButtons(el, otherLines, tool);
    lastSync.current = { strip: el, lines: otherLines };
  });

  return (
    <div className="panel no-print mt-1 flex flex-col gap-1 px-2 py-1" aria-label="Формула строки">
      <label className="flex items-center gap-2">
        <span className="text-sm font-medium">Формула</span>
        <input
          className="min-w-0 flex-1 font-mono"
          value={formula}
          placeholder="стены * 1.05"
          onChange={(e) => onChange(e.target.value)}
        />
      </label>

      <div className="flex min-h-6 flex-wrap items-center gap-1" data-testid="formula-chips">
        {chips?.map((chip, i) =>
          chip.missing ? (
            <span
              key={i}
              className="formula-chip rounded border border-red-400 px-1.5 text-xs text-red-600 line-through"
              title="Строка удалена"
            >
              {chip.text}
            </span>
          ) : (
            <span
              key={i}
              className="formula-chip rounded border border-[var(--border)] bg-[var(--bg-nest)] px-1.5 text-xs"
            >
              {chip.text}
            </span>
          ),
        )}
        {chips?.length === 0 && blank && (
          <span className="text-xs text-[var(--text-muted)]">Блоки появятся после ввода формулы</span>
        )}
        {told && (
          <span className="formula-error text-xs text-red-600" role="alert">
            Ошибка формулы: {told}
          </span>
        )}
      </div>

      <div className="flex items-start gap-1">
        <div className="flex shrink-0 gap-1">
          {formulaOperators.map((op) => (
            <button key={op} type="button" className={tool} onClick={() => onChange(appendOperator(formula, op))}>
              {op}
            </button>
          ))}
          <button type="button" className={tool} onClick={() => onChange(appendWalls(formula))}>
            стены
          </button>
        </div>
        {otherLines.length > 0 && (
          // A long estimate has many lines: the references scroll in one row instead of pushing the
          // grid away, by whole rows under the wheel; the arrows, Home and End move between them.
          <div
            ref={strip}
            className="relative flex max-h-7 min-w-0 flex-1 flex-wrap gap-1 overflow-y-auto"
            data-testid="formula-references"
            onKeyDown={onReferenceKey}
            onClick={(event) => {
              const id = referenceIdOf(event.currentTarget, event.target);
              if (id !== null) onChange(appendLineReference(formula, id));
            }}
          />
        )}
      </div>
    </div>
  );
}

function sameReferences(a: readonly OtherLine[], b: readonly OtherLine[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++)
    if (a[i].id !== b[i].id || a[i].row !== b[i].row || a[i].name !== b[i].name) return false;
  return true;
}
