import { memo, type CSSProperties, type KeyboardEvent } from "react";
import { useCellFocus } from "./useCellFocus";
import { useUncontrolledInput } from "./useUncontrolledInput";

interface TextCellProps {
  value: string;
  onChange: (text: string) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  onFocus?: () => void;
  onBlur?: () => void;
  className?: string;
  style?: CSSProperties;
  placeholder?: string;
  title?: string;
}

export const TextCell = memo(function TextCell({
  value,
  onChange,
  onKeyDown,
  onFocus,
  onBlur,
  className,
  style,
  placeholder,
  title,
}: TextCellProps) {
  const input = useUncontrolledInput(value);
  const focus = useCellFocus(input, onFocus, onBlur);
  return (
    <input
      ref={input.ref}
      defaultValue={input.initial}
      className={className}
      style={style}
      placeholder={placeholder}
      title={title}
      onChange={(e) => {
        input.typed(e.target.value);
        onChange(e.target.value);
      }}
      onKeyDown={onKeyDown}
      onFocus={focus.onFocus}
      onBlur={focus.onBlur}
    />
  );
});
