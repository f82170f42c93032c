import { useCallback, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { unitListPlace } from "./dropdownPlace";
import { normalizeUnit, readFullUnitChoice, storeFullUnitChoice, unitHighlight, unitSuggestions } from "./units";
import { useAnchoredList } from "./useAnchoredList";
import { useListArmed } from "./useListArmed";
import { useListKeys } from "./useListKeys";

interface UnitInputProps {
  value: string;
  onChange: (text: string) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  onFocus?: () => void;
  onBlur?: () => void;
  className?: string;
}

export function UnitInput({ value, onChange, onKeyDown, onFocus, onBlur, className }: UnitInputProps) {
  const ref = useRef<HTMLInputElement>(null);
  const [open, setOpen] = useState(false);
  const [full, setFull] = useState(readFullUnitChoice);
  const entries = open ? unitSuggestions(value, full) : [];
  // The highlight starts again whenever the value, the open state or the list choice changes;
  // it is worked out only while the list is open (a grid has one unit field per row).
  const basis = `${open}|${full}|${value}`;
  const [moved, setMoved] = useState<{ basis: string; index: number } | null>(null);
  const highlight = !open ? -1 : moved && moved.basis === basis ? moved.index : unitHighlight(value, entries, full);
  const setHighlight = (next: (h: number) => number) => setMoved({ basis, index: next(highlight) });

  const armed = useListArmed(open);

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
    reopen: () => setOpen(true),
  });
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (listKey(event)) return;
    if (event.key === "Enter") takeHighlighted();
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
          setOpen(true);
        }}
        onFocus={() => {
          onFocus?.();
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
      {open &&
        where &&
        createPortal(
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
            <label
              className="sticky top-0 flex items-center gap-2 border-b px-3 py-1 text-xs"
              style={{ background: "var(--surface)" }}
              onMouseDown={(e) => e.preventDefault()}
            >
              <input
                type="checkbox"
                checked={full}
                onChange={(e) => {
                  setFull(e.target.checked);
                  storeFullUnitChoice(e.target.checked);
                }}
              />
              Полный список
            </label>
            {entries.map((unit, i) => (
              <div
                key={unit}
                role="option"
                aria-selected={i === highlight}
                className={`autocomplete-item${i === highlight ? " bg-blue-50" : ""}`}
                onMouseDown={(e) => {
                  if (!armed) return;
                  e.preventDefault();
                  take(unit);
                }}
                onMouseEnter={() => setHighlight(() => i)}
              >
                {unit}
              </div>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}
