import { useState, type InputHTMLAttributes } from "react";

interface NumberFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "type"> {
  value: number;
  /** Gets the typed text's number at every change (an emptied field gives 0). */
  onValue: (value: number) => void;
}

/**
 * A number field that stores every change at once but keeps showing what is typed until it is
 * left; then it shows the stored value, so a value kept within bounds shows as kept.
 */
export function NumberField({ value, onValue, onFocus, onBlur, ...rest }: NumberFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      {...rest}
      type="number"
      value={draft ?? String(value)}
      onFocus={(event) => {
        setDraft(event.currentTarget.value);
        onFocus?.(event);
      }}
      onChange={(event) => {
        setDraft(event.currentTarget.value);
        const number = Number(event.currentTarget.value);
        onValue(Number.isFinite(number) ? number : 0);
      }}
      onBlur={(event) => {
        setDraft(null);
        onBlur?.(event);
      }}
    />
  );
}
