// The catalogue table's window: only the rows that reach into the page body's view are drawn,
// so a catalogue of thousands paints as fast as a screenful. The same virtualizer as the
// estimate grid's, over rows of one height (single-line cells).
import { observeElementRect, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useState, type RefObject } from "react";
import type { CatalogItem } from "../api/types";

const OVERSCAN = 20;
const DEFAULT_ROW_HEIGHT = 28;
/** A body without layout yet (a test without one) is taken as this tall. */
const UNLAID_HEIGHT = 800;

type ScrollRect = { width: number; height: number };
const observeRect = (instance: Virtualizer<HTMLElement, Element>, cb: (rect: ScrollRect) => void) =>
  observeElementRect(instance, (rect) =>
    cb(rect.height > 0 ? rect : { width: rect.width || 1000, height: UNLAID_HEIGHT }),
  );

export interface CatalogRows {
  /** The rows to draw, in order: the place in the shown list and the React key. */
  items: { index: number; key: string }[];
  /** Heights of the empty rows that stand in for the rows above and below the drawn ones. */
  before: number;
  after: number;
}

/** `body` scrolls; `rows` is the table body, whose first row is a spacer. */
export function useCatalogRows(
  shown: readonly CatalogItem[],
  body: RefObject<HTMLElement | null>,
  rows: RefObject<HTMLTableSectionElement | null>,
): CatalogRows {
  // Where the table's rows start in the body (below the header) and how tall one is.
  const [place, setPlace] = useState({ top: 0, height: DEFAULT_ROW_HEIGHT });
  const virtualizer = useVirtualizer<HTMLElement, Element>({
    count: shown.length,
    getScrollElement: () => body.current,
    estimateSize: () => place.height,
    getItemKey: (i) => shown[i]?.id ?? `new-${i}`,
    overscan: OVERSCAN,
    scrollMargin: place.top,
    observeElementRect: observeRect,
  });

  // After every drawing: the form above the table or the interface size may have moved it.
  useLayoutEffect(() => {
    const box = body.current;
    const list = rows.current;
    if (!box || !list) return;
    const top = list.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
    const sample = list.rows[1]?.getBoundingClientRect().height ?? 0;
    const height = sample > 0 ? sample : place.height;
    if (Math.abs(top - place.top) >= 0.5 || Math.abs(height - place.height) >= 0.5) setPlace({ top, height });
  });
  useLayoutEffect(() => virtualizer.measure(), [virtualizer, place.height]);

  const items = virtualizer.getVirtualItems();
  const total = virtualizer.getTotalSize();
  const first = items[0];
  const last = items[items.length - 1];
  return {
    items: items.map(({ index, key }) => ({ index, key: String(key) })),
    before: first ? first.start - place.top : 0,
    after: last ? Math.max(0, total - (last.end - place.top)) : 0,
  };
}
