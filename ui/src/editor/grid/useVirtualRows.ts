// The virtual window of the grid: only the rows in or near the view are in the page, so a
// keystroke costs the same at 20 and at 20,000 lines.
import {
  defaultRangeExtractor,
  measureElement as measureSize,
  observeElementRect,
  useVirtualizer,
  type Range,
  type VirtualItem,
  type Virtualizer,
} from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";
import type { EditorLine } from "../../estimate/lineModel";

/** Rows drawn beyond each edge of the view, so scrolling rarely meets an empty band. */
const OVERSCAN = 12;
/** The height of a row at zoom 1 before one has been measured. */
const ROW_ESTIMATE = 32;
/** A container without layout yet (hidden, or a test without one) is taken as this tall. */
const UNLAID_HEIGHT = 800;

type ScrollRect = { width: number; height: number };

// Until the container is laid out it reports no height; a screenful of rows is drawn meanwhile.
const observeRect = (instance: Virtualizer<HTMLElement, HTMLTableRowElement>, cb: (rect: ScrollRect) => void) =>
  observeElementRect(instance, (rect) =>
    cb(rect.height > 0 ? rect : { width: rect.width || 1000, height: UNLAID_HEIGHT }),
  );

export interface VirtualRows {
  /** The rows to draw, in order, each with its offset from the top of the table body. */
  items: VirtualItem[];
  /** The body's whole height and where the first row starts (the header's height). */
  total: number;
  top: number;
  measure: (element: HTMLTableRowElement | null) => void;
  /** Draws the row now (and keeps it drawn), so a cell of it can take the focus at once. */
  reveal: (row: number) => void;
}

export function useVirtualRows(
  container: RefObject<HTMLElement | null>,
  head: RefObject<HTMLElement | null>,
  lines: EditorLine[],
  hidden: readonly boolean[],
  zoom: number,
  resetOn: unknown,
): VirtualRows {
  const [pin, setPin] = useState<{ row: number; tick: number } | null>(null);
  const [headHeight, setHeadHeight] = useState(0);
  const rowSize = useRef(ROW_ESTIMATE * zoom);
  const live = useRef({ lines, hidden });
  live.current = { lines, hidden };

  const pinned = pin?.row;
  const rangeExtractor = useCallback(
    (range: Range) => {
      const rows = defaultRangeExtractor(range);
      if (pinned === undefined || pinned >= range.count || rows.includes(pinned)) return rows;
      return [...rows, pinned].sort((a, b) => a - b);
    },
    [pinned],
  );
  // A new key function makes the virtualizer lay out every row again: only when the keys change
  // (rows added, removed or moved), not at each edit of a line.
  const keys = useRef<(string | undefined)[]>([]);
  const keyEpoch = useRef(0);
  if (keys.current.length !== lines.length || lines.some((l, i) => l.key !== keys.current[i])) {
    keys.current = lines.map((l) => l.key);
    keyEpoch.current += 1;
  }
  const epoch = keyEpoch.current;
  const getItemKey = useCallback((i: number) => live.current.lines[i]?.key ?? i, [epoch]); // eslint-disable-line react-hooks/exhaustive-deps

  const virtualizer = useVirtualizer<HTMLElement, HTMLTableRowElement>({
    count: lines.length,
    getScrollElement: () => container.current,
    estimateSize: (i) => (live.current.hidden[i] ? 0 : rowSize.current),
    getItemKey,
    overscan: OVERSCAN,
    scrollMargin: headHeight,
    rangeExtractor,
    observeElementRect: observeRect,
    measureElement: (element, entry, instance) => {
      const size = measureSize(element, entry, instance);
      if (size > 0) rowSize.current = size;
      return size;
    },
  });

  // The header covers the first rows' place in the container; the rows start below it.
  useLayoutEffect(() => {
    const height = head.current?.offsetHeight ?? 0;
    if (height !== headHeight) setHeadHeight(height);
  });

  // A new zoom or filter changes every row's height: what was measured no longer holds.
  const seen = useRef({ zoom, resetOn });
  useEffect(() => {
    if (seen.current.zoom === zoom && seen.current.resetOn === resetOn) return;
    rowSize.current = (rowSize.current * zoom) / seen.current.zoom;
    seen.current = { zoom, resetOn };
    virtualizer.measure();
  }, [zoom, resetOn, virtualizer]);

  const reveal = useCallback((row: number) => {
    flushSync(() => setPin((was) => ({ row, tick: (was?.tick ?? 0) + 1 })));
  }, []);

  return {
    items: virtualizer.getVirtualItems(),
    total: virtualizer.getTotalSize(),
    top: headHeight,
    measure: virtualizer.measureElement,
    reveal,
  };
}
