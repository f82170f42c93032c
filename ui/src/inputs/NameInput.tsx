import { memo, useCallback, useEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { CommandApi } from "../api/commands";
import type { CatalogItem } from "../api/types";
import { lineTypeLabel } from "../lines/lineModel";
import { nameListPlace } from "./dropdownPlace";
import { useAnchoredList } from "./useAnchoredList";
import { SuggestionList } from "./SuggestionList";
import { useListKeys } from "./useListKeys";
import { useUncontrolledInput } from "./useUncontrolledInput";

export const SEARCH_DELAY_MS = 200;

/**
 * Whether ArrowDown in a name whose list is closed asks for the list: there is a name to search
 * for, and the caret stands in it (clicked into, or typed in). With the whole text selected, as
 * on arriving in the cell from the keyboard, plain ArrowDown is left to the grid; Alt+ArrowDown
 * always asks.
 */
function asksForList(event: KeyboardEvent<HTMLInputElement>): boolean {
  if (event.ctrlKey || event.metaKey || event.shiftKey) return false;
  const field = event.currentTarget;
  if (field.value.trim().length < 2) return false;
  const whole = field.selectionStart === 0 && field.selectionEnd === field.value.length;
  return event.altKey || !whole;
}

export function inlineCompletion(typed: string, suggestion: string): string | null {
  const query = typed.trim().toLowerCase();
  const name = suggestion.trim();
  if (query.length < 2 || name.length <= query.length || !name.toLowerCase().startsWith(query)) return null;
  return name.slice(typed.length);
}

interface NameInputProps {
  value: string;
  bold?: boolean;
  style?: CSSProperties;
  onChange: (text: string, picked?: CatalogItem) => void;
  onEnter?: () => void;
  onFocus?: () => void;
  onBlur?: () => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  /**
   * The line holds money of its own (a price, a fixed sum). Its list then opens with no entry
   * marked and shows no grey completion, so the Enter or Tab that walks on from a corrected name
   * takes only an entry the user chose with the arrows, never the one the search put first.
   */
  keepsFigures?: boolean;
}

export const NameInput = memo(function NameInput({
  value,
  bold,
  style,
  onChange,
  onEnter,
  onFocus,
  onBlur,
  onKeyDown,
  keepsFigures = false,
}: NameInputProps) {
  const input = useUncontrolledInput(value);
  // The grid echoes every keystroke at once, so the value is the text being typed.
  const text = value;
  const [suggestions, setSuggestions] = useState<CatalogItem[]>([]);
  const [highlight, setHighlight] = useState(0);
  const [open, setOpen] = useState(false);
  // The text the suggestions were found for: typed on past it, they are not what the name says,
  // and neither the list nor the grey completion may take one until the next reply.
  const [answered, setAnswered] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A reply counts only for the latest search, and only while the input still has focus.
  const searchTicket = useRef(0);
  const focused = useRef(false);
  const guarded = useRef(keepsFigures);
  guarded.current = keepsFigures;

  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const cancelSearch = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    searchTicket.current += 1;
  };

  const schedule = (typed: string, delay = SEARCH_DELAY_MS) => {
    cancelSearch();
    const query = typed.trim();
    if (query.length < 2) {
      setSuggestions([]);
      setOpen(false);
      return;
    }
    const ticket = searchTicket.current;
    timer.current = setTimeout(() => {
      timer.current = null;
      CommandApi.searchMemory(query).then(
        (found) => {
          if (ticket !== searchTicket.current || !focused.current) return;
          setSuggestions(found.slice(0, 5));
          setAnswered(query);
          setHighlight(guarded.current ? -1 : 0);
          setOpen(found.length > 0);
        },
        () => {
          if (ticket !== searchTicket.current) return;
          setSuggestions([]);
          setOpen(false);
        },
      );
    }, delay);
  };

  const take = (item: CatalogItem) => {
    input.push(item.name);
    onChange(item.name, item);
    setOpen(false);
  };

  const current = answered !== null && answered === text.trim() && suggestions.length > 0;
  const listShown = open && current;
  const completion = !open && !keepsFigures && current ? inlineCompletion(text, suggestions[0].name) : null;
  const align = style?.textAlign;
  const showCompletion = completion !== null && (!align || align === "left" || align === "start");

  // With the list closed or empty, the arrows and Escape go on to the grid.
  const { listKey, takeHighlighted } = useListKeys({
    open: listShown,
    entries: suggestions,
    highlight,
    setHighlight,
    take,
    close: () => setOpen(false),
  });
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (listKey(event)) return;
    if (event.key === "ArrowDown" && asksForList(event)) {
      event.preventDefault();
      schedule(event.currentTarget.value, 0);
      return;
    }
    if (event.key === "Tab" && !event.shiftKey && showCompletion) {
      event.preventDefault();
      take(suggestions[0]);
      return;
    }
    if (event.key === "Enter") {
      event.preventDefault();
      if (!takeHighlighted()) {
        if (showCompletion) take(suggestions[0]);
        else setOpen(false);
      }
      onEnter?.();
      return;
    }
    onKeyDown?.(event);
  };

  const anchor = input.ref;
  const entries = suggestions.length;
  const place = useCallback(
    (rect: DOMRect) => nameListPlace(rect, window.innerWidth, window.innerHeight, entries),
    [entries],
  );
  const where = useAnchoredList(listShown, anchor, place);

  return (
    <div className="relative w-full">
      {showCompletion && (
        <div
          aria-hidden
          className="name-completion pointer-events-none absolute inset-0 overflow-hidden whitespace-pre no-print"
          style={{ ...style, padding: "inherit" }}
        >
          <span className="invisible">{text}</span>
          <span className="text-neutral-400">{completion}</span>
        </div>
      )}
      <input
        ref={input.ref}
        defaultValue={input.initial}
        placeholder="Наименование"
        className={bold ? "relative font-semibold" : "relative"}
        style={style}
        autoComplete="off"
        onChange={(e) => {
          input.typed(e.target.value);
          onChange(e.target.value);
          schedule(e.target.value);
        }}
        // The focus alone opens no list: a list that opened by itself covered the rows below,
        // and a click or an Enter meant for them took an entry nobody chose.
        onFocus={() => {
          focused.current = true;
          input.onFocus();
          onFocus?.();
        }}
        onBlur={() => {
          focused.current = false;
          input.onBlur();
          cancelSearch();
          setOpen(false);
          setSuggestions([]);
          onBlur?.();
        }}
        onKeyDown={onKey}
      />
      {listShown && where && (
        <SuggestionList
          where={where}
          entries={suggestions}
          highlight={highlight}
          keyOf={(item, i) => `${item.id ?? "x"}-${i}`}
          onTake={take}
          onHover={setHighlight}
        >
          {(item) => (
            <>
              {item.name}
              {item.unit ? <span className="text-neutral-400"> ({item.unit})</span> : null}
              {item.line_type && item.line_type !== "full" ? (
                <span className="text-neutral-400"> {lineTypeLabel(item.line_type)}</span>
              ) : null}
              {item.usage_count > 0 ? <span className="text-neutral-400"> ×{item.usage_count}</span> : null}
            </>
          )}
        </SuggestionList>
      )}
    </div>
  );
});
