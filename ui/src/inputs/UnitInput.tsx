import { memo, useCallback, useRef, useState, type KeyboardEvent } from "react";
import { unitListPlace } from "./dropdownPlace";
import { normalizeUnit, readFullUnitChoice, storeFullUnitChoice, unitHighlight, unitSuggestions } from "./units";
import { useAnchoredList } from "./useAnchoredList";
import { SuggestionList } from "./SuggestionList";
import { useListKeys } from "./useListKeys";

interface UnitInputProps {
  value: string;
  onChange: (text: string) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  onFocus?: () => void;
  onBlur?: () => void;
  className?: string;
  /**
   * The field is a cell of the estimate grid: ArrowUp and ArrowDown walk the grid until the user
   * types in the field or asks for its list, as from the name cell.
   */
  gridCell?: boolean;
}

/**
 * Whether ArrowDown asks for a unit list that nobody has used yet: with Alt, or with the caret
 * in the text (clicked into); with the whole text selected, as on arriving from the keyboard, or
 * an empty field, the key is the grid's. The name cell asks for its list by the same rule.
 */
function asksForList(event: KeyboardEvent<HTMLInputElement>): boolean {
  if (event.key !== "ArrowDown" || event.ctrlKey || event.metaKey || event.shiftKey) return false;
  if (event.altKey) return true;
  const field = event.currentTarget;
  return !(field.selectionStart === 0 && field.selectionEnd === field.value.length);
}

export const UnitInput = memo(function UnitInput({
  value,
  onChange,
  onKeyDown,
  onFocus,
  onBlur,
  className,
  gridCell,
}: UnitInputProps) {
  const ref = useRef<HTMLInputElement>(null);
  const [open, setOpen] = useState(false);
  const [full, setFull] = useState(readFullUnitChoice);
  const entries = open ? unitSuggestions(value, full) : [];
  // Whether the user typed or used the arrows since the list opened: a list opened by the focus
  // alone marks only the unit the field holds, and Enter walking on through the row takes nothing.
  const [asked, setAsked] = useState(false);
  // The highlight starts again whenever the value, the open state or the list choice changes;
  // it is worked out only while the list is open (a grid has one unit field per row).
  const basis = `${open}|${full}|${value}`;
  const [moved, setMoved] = useState<{ basis: string; index: number } | null>(null);
  const highlight = !open
    ? -1
    : moved && moved.basis === basis
      ? moved.index
      : unitHighlight(value, entries, full, asked);
  const setHighlight = (next: (h: number) => number) => {
    setAsked(true);
    setMoved({ basis, index: next(highlight) });
  };

  const take = (unit: string) => {
    onChange(normalizeUnit(unit));
    setOpen(false);
  };

  // The arrows are always the list's; Escape only while it is open, else it is left to the
  // dialog around the field.
  const { listKey, takeHighlighted } = useListKeys({
    open,
    entries,
    highlight,
    setHighlight,
    take,
    close: () => setOpen(false),
    reopen: () => {
      setAsked(true);
      setOpen(true);
    },
  });
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    const arrow = event.key === "ArrowDown" || event.key === "ArrowUp";
    // In the grid a list that opened with the focus, or was closed, leaves the arrows to the grid.
    if (gridCell && arrow && !(open && asked)) {
      if (!asksForList(event)) return onKeyDown?.(event);
      setAsked(true);
    }
    if (listKey(event)) return;
    if (event.key === "Enter" && asked) takeHighlighted();
    onKeyDown?.(event);
  };

  const place = useCallback(
    (rect: DOMRect) => unitListPlace(rect, full, entries.length, window.innerWidth, window.innerHeight),
    [full, entries.length],
  );
  const where = useAnchoredList(open, ref, place);

  return (
    <>
      <input
        ref={ref}
        value={value}
        autoComplete="off"
        title="Единица измерения"
        aria-label="Единица измерения"
        className={className ?? "w-full"}
        onChange={(e) => {
          onChange(e.target.value);
          setAsked(true);
          setOpen(true);
        }}
        onFocus={() => {
          onFocus?.();
          setAsked(false);
          setOpen(true);
        }}
        onBlur={() => {
          setOpen(false);
          const normal = normalizeUnit(value);
          if (normal !== value) onChange(normal);
          onBlur?.();
        }}
        onKeyDown={onKey}
      />
      {open && where && (
        <SuggestionList
          where={where}
          entries={entries}
          highlight={highlight}
          keyOf={(unit) => unit}
          onTake={take}
          onHover={(i) => setHighlight(() => i)}
          header={
            <label
              className="sticky top-0 flex items-center gap-2 border-b px-3 py-1 text-xs"
              style={{ background: "var(--surface)" }}
              onMouseDown={(e) => e.preventDefault()}
            >
              {/* Out of the Tab order, which goes from the unit to the row's next field. */}
              <input
                type="checkbox"
                tabIndex={-1}
                checked={full}
                onChange={(e) => {
                  setFull(e.target.checked);
                  storeFullUnitChoice(e.target.checked);
                }}
              />
              Полный список
            </label>
          }
        >
          {(unit) => unit}
        </SuggestionList>
      )}
    </>
  );
});
