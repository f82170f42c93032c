import { useLayoutEffect, useRef, useState, type InputHTMLAttributes, type KeyboardEvent } from "react";
import { guardNumberFields } from "./numberFieldGuard";
import { readNumberInput } from "./numberText";
import { selectOnPointerFocus } from "./selectOnPointerFocus";

type NativeProps = Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "value" | "defaultValue" | "onChange" | "type" | "min" | "max" | "step"
>;

export interface DecimalInputProps extends NativeProps {
  /** The stored number; null or undefined shows an empty field. */
  value: number | null | undefined;
  /** Gets the number of the text as typed; a text without digits gives `blank`. */
  onValue: (value: number) => void;
  /** Called instead of `onValue` for a text without digits when given (the field becomes unset). */
  onBlank?: () => void;
  /** What a text without digits stores (0 unless told); clamped like any other number. */
  blank?: number;
  min?: number;
  max?: number;
  /** Whole numbers only: a fraction is rounded when the field is left. */
  integer?: boolean;
  /** ArrowUp and ArrowDown step by this much within min..max. */
  step?: number;
}

export const decimalText = (n: number | null | undefined) =>
  typeof n === "number" && Number.isFinite(n) ? String(n) : "";

const clampTo = (n: number, min?: number, max?: number) => Math.min(max ?? Infinity, Math.max(min ?? -Infinity, n));

/**
 * A number field outside the grid, under the grid's typing rule: "," counts as ".", "-", "."
 * and "," stay as typed while the field has focus, other characters are refused. Every change
 * stores the number of its text at once when the field would keep it as it is; a number out of
 * range (or a fraction in a whole-number field) is stored clamped (rounded) when the field is
 * left. The typed text is never rewritten under the caret; once left, it shows what is stored.
 */
export function DecimalInput({
  value,
  onValue,
  onBlank,
  blank = 0,
  min,
  max,
  integer = false,
  step,
  onBlur,
  onKeyDown,
  onMouseDown,
  ...rest
}: DecimalInputProps) {
  guardNumberFields();
  const ref = useRef<HTMLInputElement>(null);
  // The text being typed and the stored value it stands for; another value (undo, a recalculation)
  // replaces it at once.
  const [draft, setDraft] = useState<{ text: string; stands: number | null } | null>(null);
  const caret = useRef<number | null>(null);
  const stored = typeof value === "number" && Number.isFinite(value) ? value : null;
  const shown = draft !== null && Object.is(draft.stands, stored) ? draft.text : decimalText(value);

  useLayoutEffect(() => {
    const el = ref.current;
    if (el && caret.current !== null && document.activeElement === el)
      el.setSelectionRange(caret.current, caret.current);
    caret.current = null;
  });

  const settle = (n: number) => clampTo(integer ? Math.round(n) : n, min, max);
  const inRange = (n: number) => settle(n) === n;
  /** What the text stores: while typing (`final` false) a number out of range stores nothing yet. */
  const valueOf = (text: string, final: boolean): number | null | "keep" => {
    const read = readNumberInput(text);
    if (!read.accepted || read.value === null) {
      if (onBlank) return null;
      return final || inRange(blank) ? settle(blank) : "keep";
    }
    return final || inRange(read.value) ? settle(read.value) : "keep";
  };
  const put = (next: number | null | "keep") => {
    if (next === "keep" || Object.is(next, stored)) return;
    if (next === null) onBlank?.();
    else onValue(next);
  };

  const keys = (event: KeyboardEvent<HTMLInputElement>) => {
    onKeyDown?.(event);
    if (event.defaultPrevented || step === undefined) return;
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    event.preventDefault();
    const typed = draft !== null ? readNumberInput(draft.text) : null;
    const from = typed?.accepted && typed.value !== null ? typed.value : (stored ?? 0);
    setDraft(null);
    put(settle(from + (event.key === "ArrowUp" ? step : -step)));
  };

  return (
    <input
      {...rest}
      ref={ref}
      type="text"
      inputMode="decimal"
      data-number-field=""
      autoComplete="off"
      value={shown}
      onMouseDown={(event) => {
        onMouseDown?.(event);
        if (!event.defaultPrevented) selectOnPointerFocus(event);
      }}
      onChange={(event) => {
        const el = event.currentTarget;
        const raw = el.value;
        const read = readNumberInput(raw);
        const at = el.selectionStart ?? raw.length;
        if (!read.accepted) {
          // Refused: the text stays as it was, the caret where the refused character went in.
          caret.current = Math.max(0, at - (raw.length - shown.length));
          setDraft({ text: shown, stands: stored });
          return;
        }
        caret.current = at;
        const next = valueOf(read.text, false);
        setDraft({ text: read.text, stands: next === "keep" ? stored : next });
        put(next);
      }}
      onBlur={(event) => {
        if (draft !== null && Object.is(draft.stands, stored)) put(valueOf(draft.text, true));
        setDraft(null);
        onBlur?.(event);
      }}
      onKeyDown={keys}
    />
  );
}
