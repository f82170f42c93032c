import type { useUncontrolledInput } from "./useUncontrolledInput";

type UncontrolledInput = Pick<ReturnType<typeof useUncontrolledInput>, "onFocus" | "onBlur">;

/**
 * The focus and blur handlers of a grid cell under the uncontrolled rule: the rule hears of
 * each first, then the cell's own callback. `onLeave` runs between the two on blur, for a cell
 * that shows something else once left.
 */
export function useCellFocus(
  input: UncontrolledInput,
  onFocus?: () => void,
  onBlur?: () => void,
  onLeave?: () => void,
): { onFocus: () => void; onBlur: () => void } {
  return {
    onFocus: () => {
      input.onFocus();
      onFocus?.();
    },
    onBlur: () => {
      input.onBlur();
      onLeave?.();
      onBlur?.();
    },
  };
}
