import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { useListArmed } from "./useListArmed";

interface SuggestionListProps<T> {
  /** Where the list stands on the page (from useAnchoredList). */
  where: { left: number; top: number; width: number; maxHeight?: number };
  entries: readonly T[];
  /** The highlighted entry's index (-1 for none). */
  highlight: number;
  keyOf: (entry: T, index: number) => string;
  /** A press on an entry, once the list takes presses. */
  onTake: (entry: T) => void;
  onHover: (index: number) => void;
  /** What an entry shows. */
  children: (entry: T) => ReactNode;
  /** Shown above the entries. */
  header?: ReactNode;
}

/**
 * The list of suggestions under an input, drawn over the page. A press on an entry takes it
 * without taking the focus from the input; for its first moments on screen the list lets presses
 * through (see useListArmed).
 */
export function SuggestionList<T>({
  where,
  entries,
  highlight,
  keyOf,
  onTake,
  onHover,
  children,
  header,
}: SuggestionListProps<T>) {
  const armed = useListArmed();
  return createPortal(
    <div
      className="autocomplete-dropdown fixed"
      role="listbox"
      style={{
        left: where.left,
        top: where.top,
        width: where.width,
        maxHeight: where.maxHeight,
        pointerEvents: armed ? undefined : "none",
      }}
    >
      {header}
      {entries.map((entry, i) => (
        <div
          key={keyOf(entry, i)}
          role="option"
          aria-selected={i === highlight}
          className={`autocomplete-item${i === highlight ? " bg-blue-50" : ""}`}
          onMouseDown={(e) => {
            if (!armed) return;
            e.preventDefault();
            onTake(entry);
          }}
          onMouseEnter={() => onHover(i)}
        >
          {children(entry)}
        </div>
      ))}
    </div>,
    document.body,
  );
}
