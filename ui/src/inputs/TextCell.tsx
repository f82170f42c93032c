import type { CSSProperties, KeyboardEvent } from "react";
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

export function TextCell({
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
      onFocus={() => {
        input.onFocus();
        onFocus?.();
      }}
      onBlur={() => {
        input.onBlur();
        onBlur?.();
      }}
    />
  );
}
