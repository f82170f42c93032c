import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

const OVERSCAN = 20;
const DEFAULT_ROW_HEIGHT = 28;

/**
 * The rows [first, end) of a list of `count` rows of equal height that reach into the view,
 * with some rows more on either side. Without a measured view (no layout) every row is drawn.
 */
export function windowRange(
  scrollTop: number,
  viewHeight: number,
  listTop: number,
  rowHeight: number,
  count: number,
  overscan = OVERSCAN,
): [number, number] {
  if (!(viewHeight > 0) || !(rowHeight > 0)) return [0, count];
  const clamp = (n: number) => Math.min(count, Math.max(0, n));
  const first = Math.floor((scrollTop - listTop) / rowHeight) - overscan;
  const end = Math.ceil((scrollTop - listTop + viewHeight) / rowHeight) + overscan;
  return [clamp(first), clamp(end)];
}

interface WindowedRows {
  first: number;
  end: number;
  /** Heights of the empty rows that stand in for the rows above and below the drawn ones. */
  before: number;
  after: number;
}

/**
 * Draws only the rows of a long table that can be seen in its scrolling container, so a list of
 * thousands paints as fast as a screenful. The table body's first row is a spacer; the rows
 * must keep one height (single-line cells).
 */
export function useWindowedRows(
  count: number,
  container: RefObject<HTMLElement | null>,
  body: RefObject<HTMLTableSectionElement | null>,
): WindowedRows {
  const [view, setView] = useState({ scrollTop: 0, height: 0, listTop: 0, rowHeight: DEFAULT_ROW_HEIGHT });
  const frame = useRef(0);

  const measure = useCallback(() => {
    const box = container.current;
    if (!box) return;
    // The container is measured also while the table is not there yet (loading), so the first
    // drawing of a long list is already a window of it.
    const rows = body.current;
    const listTop = rows ? rows.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop : null;
    const sample = rows?.rows[1]?.getBoundingClientRect().height ?? 0;
    setView((was) => {
      const next = {
        scrollTop: box.scrollTop,
        height: box.clientHeight,
        listTop: listTop ?? was.listTop,
        rowHeight: sample > 0 ? sample : was.rowHeight,
      };
      const same =
        next.scrollTop === was.scrollTop &&
        next.height === was.height &&
        Math.abs(next.listTop - was.listTop) < 0.5 &&
        Math.abs(next.rowHeight - was.rowHeight) < 0.5;
      return same ? was : next;
    });
  }, [container, body]);

  // After every drawing: the panel above the table or the interface size may have moved it.
  useLayoutEffect(measure);

  useEffect(() => {
    const box = container.current;
    if (!box) return;
    const onScroll = () => {
      cancelAnimationFrame(frame.current);
      frame.current = requestAnimationFrame(measure);
    };
    box.addEventListener("scroll", onScroll, { passive: true });
    window.addEventListener("resize", onScroll);
    return () => {
      cancelAnimationFrame(frame.current);
      box.removeEventListener("scroll", onScroll);
      window.removeEventListener("resize", onScroll);
    };
  }, [container, measure]);

  const [first, end] = windowRange(view.scrollTop, view.height, view.listTop, view.rowHeight, count);
  return { first, end, before: first * view.rowHeight, after: (count - end) * view.rowHeight };
}
