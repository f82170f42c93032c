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
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";
import type { EditorLine } from "../../lines/lineModel";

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

type RowVirtualizer = Virtualizer<HTMLElement, HTMLTableRowElement>;

/**
 * Where the view stands: the focused row and the share of the view above its top, or, with the
 * focused row out of view, the row at the top and how far into it the view starts.
 */
interface ViewAnchor {
  index: number;
  focused: boolean;
  /** Share of the view's rows part (focused row) or of the row's height (top row). */
  share: number;
}

/** The focused row when any of it is in view, else the row at the top of the view. */
function viewAnchor(
  virtualizer: RowVirtualizer,
  scrollTop: number,
  viewHeight: number,
  focusedRow: number,
): ViewAnchor | null {
  virtualizer.getTotalSize();
  const margin = virtualizer.options.scrollMargin;
  const top = scrollTop + margin;
  const rowsHeight = Math.max(1, viewHeight - margin);
  const focused = focusedRow >= 0 ? virtualizer.measurementsCache[focusedRow] : undefined;
  if (focused && focused.size > 0 && focused.end > top && focused.start < top + rowsHeight)
    return { index: focused.index, focused: true, share: (focused.start - top) / rowsHeight };
  const item = virtualizer.getVirtualItemForOffset(top);
  if (!item) return null;
  return { index: item.index, focused: false, share: item.size > 0 ? (top - item.start) / item.size : 0 };
}

/** The scroll offset that puts the anchor row back where it stood in the view. */
function anchoredOffset(virtualizer: RowVirtualizer, viewHeight: number, anchor: ViewAnchor): number {
  virtualizer.getTotalSize();
  const margin = virtualizer.options.scrollMargin;
  const item = virtualizer.measurementsCache[anchor.index];
  if (!item) return virtualizer.scrollOffset ?? 0;
  if (!anchor.focused) return Math.max(0, item.start + anchor.share * item.size - margin);
  let offset = item.start - margin - anchor.share * Math.max(1, viewHeight - margin);
  // Wholly in view: its bottom, and its top before that when the row is taller than the view.
  offset = Math.max(offset, item.end - viewHeight);
  offset = Math.min(offset, item.start - margin);
  return Math.max(0, offset);
}

export interface VirtualRows {
  /** The rows to draw, in order, each with its offset from the top of the table body. */
  items: VirtualItem[];
  /** The body's whole height and where the first row starts (the header's height). */
  total: number;
  top: number;
  measure: (element: HTMLTableRowElement | null) => void;
  /** Draws the row now (and keeps it drawn), so a cell of it can take the focus at once. */
  reveal: (row: number) => void;
  /** Whether the view is being scrolled (until a short while after its last move). */
  scrolling: boolean;
  /** The rows drawn wherever the view is: the revealed row, the focused row and its neighbours. */
  kept: readonly number[];
}

export function useVirtualRows(
  container: RefObject<HTMLElement | null>,
  head: RefObject<HTMLElement | null>,
  lines: EditorLine[],
  hidden: readonly boolean[],
  zoom: number,
  resetOn: unknown,
  /** The focused row: kept drawn wherever the view is, so its field never loses the focus. */
  focusedRow = -1,
): VirtualRows {
  const [pin, setPin] = useState<{ row: number; tick: number } | null>(null);
  const [headHeight, setHeadHeight] = useState(0);
  const rowSize = useRef(ROW_ESTIMATE * zoom);
  // The estimate of the rows not drawn yet is taken once, from the first plain row drawn, and
  // then only scaled with the zoom: were it to follow each row measured (a section is lower), laying
  // out every row again (a line added, removed or undone) would move all rows above the view.
  const sized = useRef(false);
  const live = useRef({ lines, hidden, focusedRow });
  live.current = { lines, hidden, focusedRow };

  const pinned = pin?.row ?? -1;
  // The rows kept drawn wherever the view is: the revealed row, the focused row and its shown
  // neighbours, so Tab and Shift+Tab from its first or last field reach the line before or after
  // it, wherever the view has been scrolled to.
  const keptBefore = useRef<readonly number[]>([]);
  const kept = useMemo(() => {
    const count = lines.length;
    const shown = (from: number, step: number) => {
      let r = from + step;
      while (r >= 0 && r < count && hidden[r]) r += step;
      return r;
    };
    const near = focusedRow >= 0 ? [shown(focusedRow, -1), shown(focusedRow, 1)] : [];
    const rows = [pinned, focusedRow, ...near].filter((r, i, all) => r >= 0 && r < count && all.indexOf(r) === i);
    // The same rows keep the same list, so an edit of a line does not make a new range.
    const was = keptBefore.current;
    if (rows.length !== was.length || rows.some((r, i) => r !== was[i])) keptBefore.current = rows;
    return keptBefore.current;
  }, [pinned, focusedRow, hidden, lines.length]);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const rows = defaultRangeExtractor(range);
      const extra = kept.filter((r) => r < range.count && !rows.includes(r));
      return extra.length ? [...rows, ...extra].sort((a, b) => a - b) : rows;
    },
    [kept],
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
      if (size > 0 && !sized.current) {
        const line = live.current.lines[Number(element.dataset.rowIdx)];
        if (line && line.line_type !== "section" && !line.format_json) {
          rowSize.current = size;
          sized.current = true;
        }
      }
      return size;
    },
  });

  // The header covers the first rows' place in the container; the rows start below it.
  useLayoutEffect(() => {
    const height = head.current?.offsetHeight ?? 0;
    if (height !== headHeight) setHeadHeight(height);
  });

  // A new zoom or filter changes every row's height: what was measured no longer holds. A new
  // zoom keeps the view on the same rows: the focused row where it was in the view, else the row
  // at the top.
  const seen = useRef({ zoom, resetOn });
  // The anchor taken at the last zoom, until the view has been put back on it: zoom steps that
  // come quicker than that keep the first anchor, as the view in between is not the user's.
  const anchored = useRef<ViewAnchor | null>(null);
  useEffect(() => {
    if (seen.current.zoom === zoom && seen.current.resetOn === resetOn) return;
    const el = container.current;
    if (seen.current.zoom !== zoom && el)
      anchored.current ??= viewAnchor(virtualizer, el.scrollTop, el.clientHeight, live.current.focusedRow);
    rowSize.current = (rowSize.current * zoom) / seen.current.zoom;
    seen.current = { zoom, resetOn };
    virtualizer.measure();
  }, [zoom, resetOn, virtualizer, container]);
  // Once the rows are laid out at the new zoom, so the whole height is there to scroll in.
  useLayoutEffect(() => {
    const el = container.current;
    if (!anchored.current || !el || seen.current.zoom !== zoom) return;
    virtualizer.scrollToOffset(anchoredOffset(virtualizer, el.clientHeight, anchored.current));
    anchored.current = null;
  });

  const reveal = useCallback((row: number) => {
    flushSync(() => setPin((was) => ({ row, tick: (was?.tick ?? 0) + 1 })));
  }, []);

  return {
    items: virtualizer.getVirtualItems(),
    total: virtualizer.getTotalSize(),
    top: headHeight,
    measure: virtualizer.measureElement,
    reveal,
    scrolling: virtualizer.isScrolling,
    kept,
  };
}
