import { memo, useRef, type CSSProperties, type KeyboardEvent } from "react";
import { guardNumberFields } from "./numberFieldGuard";
import { numberText, readNumberInput } from "./numberText";
import { selectOnPointerFocus } from "./selectOnPointerFocus";
import { useCellFocus } from "./useCellFocus";
import { useUncontrolledInput } from "./useUncontrolledInput";

interface NumericCellProps {
  value: number | null | undefined;
  /** null: the field is unset (empty, or only a sign or a point typed so far). */
  onChange: (value: number | null) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  onFocus?: () => void;
  onBlur?: () => void;
  className?: string;
  style?: CSSProperties;
  title?: string;
  placeholder?: string;
  "aria-label"?: string;
}

export const NumericCell = memo(function NumericCell({
  value,
  onChange,
  onKeyDown,
  onFocus,
  onBlur,
  className,
  style,
  title,
  placeholder,
  ...aria
}: NumericCellProps) {
  guardNumberFields();
  // While focused, a typed "1." or "-" stands for the stored value it gave; the echo keeps it.
  const typedText = useRef<string | null>(null);
  const stored = value ?? null;
  const typedStands =
    typedText.current !== null &&
    readNumberInput(typedText.current).accepted &&
    (readNumberInput(typedText.current) as { value: number | null }).value === stored;
  const input = useUncontrolledInput(typedStands ? (typedText.current as string) : numberText(value));
  // Once left, the cell shows the stored number.
  const focus = useCellFocus(input, onFocus, onBlur, () => {
    typedText.current = null;
    input.push(numberText(value));
  });
  return (
    <input
      ref={input.ref}
      type="text"
      inputMode="decimal"
      data-number-field=""
      defaultValue={input.initial}
      className={className ?? "text-right"}
      style={style}
      title={title}
      placeholder={placeholder}
      aria-label={aria["aria-label"]}
      onChange={(e) => {
        const read = readNumberInput(e.target.value);
        if (!read.accepted) {
          input.push(input.lastText());
          return;
        }
        if (read.text !== e.target.value) input.push(read.text);
        else input.typed(read.text);
        typedText.current = read.text;
        onChange(read.value);
      }}
      onKeyDown={onKeyDown}
      onMouseDown={selectOnPointerFocus}
      onFocus={focus.onFocus}
      onBlur={focus.onBlur}
    />
  );
});
