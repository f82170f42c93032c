import type { KeyboardEvent } from "react";

export const isComposing = (event: KeyboardEvent) => event.nativeEvent.isComposing || event.keyCode === 229;

interface SuggestionList<T> {
  /** The list is open with its entries shown. */
  open: boolean;
  entries: readonly T[];
  /** The highlighted entry's index (-1 for none). */
  highlight: number;
  setHighlight: (next: (h: number) => number) => void;
  take: (entry: T) => void;
  close: () => void;
  /**
   * Given, the arrows always belong to the list: ArrowDown opens a closed one (calling this),
   * ArrowUp does nothing on a closed one. Not given, the arrows of a closed list are not used.
   */
  reopen?: () => void;
}

/**
 * The keys a suggestion list under an input takes for itself. `listKey` handles ArrowDown and
 * ArrowUp, which move the highlight (wrapping at both ends; from none down to the first entry,
 * up to the last), and Escape, which closes an open list, each with its default prevented; it
 * says whether it used the key. A key pressed during an input-method composition counts as
 * used, so the input does nothing with it. `takeHighlighted` takes the highlighted entry of an
 * open list (for Enter) and says whether there was one.
 */
export function useListKeys<T>(list: SuggestionList<T>) {
  const { open, entries, highlight, setHighlight, take, close, reopen } = list;
  const count = entries.length;
  const listKey = (event: KeyboardEvent<HTMLInputElement>): boolean => {
    if (isComposing(event)) return true;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      if (!open && !reopen) return false;
      event.preventDefault();
      if (!open) {
        if (event.key === "ArrowDown") reopen?.();
      } else if (event.key === "ArrowDown") setHighlight((h) => (h + 1) % count);
      else setHighlight((h) => (h <= 0 ? count - 1 : h - 1));
      return true;
    }
    if (event.key === "Escape" && open) {
      event.preventDefault();
      close();
      return true;
    }
    return false;
  };
  const takeHighlighted = (): boolean => {
    const entry = open ? entries[highlight] : undefined;
    if (entry === undefined) return false;
    take(entry);
    return true;
  };
  return { listKey, takeHighlighted };
}
