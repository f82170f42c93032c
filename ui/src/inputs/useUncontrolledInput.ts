import { useCallback, useLayoutEffect, useRef, useState } from "react";

/**
 * For an input that keeps its own text: the echo of a typed change leaves it alone, a value
 * changed from elsewhere (undo, fill-down, a picked suggestion) shows at once, even while focused.
 */
export function useUncontrolledInput<E extends HTMLInputElement | HTMLTextAreaElement = HTMLInputElement>(
  value: string,
) {
  const ref = useRef<E>(null);
  const focused = useRef(false);
  const last = useRef(value);
  const current = useRef(value);
  const [initial] = useState(value);
  current.current = value;

  useLayoutEffect(() => {
    if (!focused.current || value !== last.current) {
      const el = ref.current;
      if (el && el.value !== value) el.value = value;
      last.current = value;
    }
  }, [value]);

  const onFocus = useCallback(() => {
    focused.current = true;
  }, []);
  // Once left, the input shows what is stored ("1." typed shows "1").
  const onBlur = useCallback(() => {
    focused.current = false;
    const el = ref.current;
    if (el && el.value !== current.current) el.value = current.current;
    last.current = current.current;
  }, []);
  const typed = useCallback((text: string) => {
    last.current = text;
  }, []);
  const push = useCallback((text: string) => {
    last.current = text;
    if (ref.current) ref.current.value = text;
  }, []);

  const lastText = useCallback(() => last.current, []);

  return { ref, initial, onFocus, onBlur, typed, push, lastText };
}
