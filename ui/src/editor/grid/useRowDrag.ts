// Dragging a row by its handle: past 5 px it is a drag onto the row under the pointer; a press
// without moving selects the row instead.
import { useCallback, useRef, useState, type PointerEvent, type RefObject } from "react";

const DRAG_THRESHOLD = 5;
/** Near the container's top or bottom edge a drag scrolls it, so far rows can be reached. */
const EDGE = 24;
const EDGE_STEP = 16;

export interface DragState {
  from: number;
  over: number | null;
}

/** The position of the row under the point, or null outside every row. */
function rowAt(x: number, y: number): number | null {
  const under = document.elementFromPoint?.(x, y)?.closest("[data-row-idx]");
  if (!under) return null;
  const row = Number(under.getAttribute("data-row-idx"));
  return Number.isFinite(row) ? row : null;
}

export function useRowDrag(
  container: RefObject<HTMLElement | null>,
  onMove: (from: number, to: number) => void,
  onSelect: (row: number) => void,
) {
  const [drag, setDrag] = useState<DragState | null>(null);
  const pointer = useRef<{ row: number; y: number; dragging: boolean; over: number | null } | null>(null);
  const live = useRef({ onMove, onSelect });
  live.current = { onMove, onSelect };

  const handleDown = useCallback((row: number, event: PointerEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    pointer.current = { row, y: event.clientY, dragging: false, over: null };
  }, []);

  const handleMove = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      const p = pointer.current;
      if (!p) return;
      if (!p.dragging && Math.abs(event.clientY - p.y) <= DRAG_THRESHOLD) return;
      p.dragging = true;
      p.over = rowAt(event.clientX, event.clientY);
      const box = container.current?.getBoundingClientRect();
      if (box && container.current) {
        if (event.clientY < box.top + EDGE) container.current.scrollTop -= EDGE_STEP;
        else if (event.clientY > box.bottom - EDGE) container.current.scrollTop += EDGE_STEP;
      }
      setDrag((was) => (was && was.from === p.row && was.over === p.over ? was : { from: p.row, over: p.over }));
    },
    [container],
  );

  const handleUp = useCallback((row: number, event: PointerEvent<HTMLElement>) => {
    const p = pointer.current;
    pointer.current = null;
    event.currentTarget.releasePointerCapture?.(event.pointerId);
    setDrag(null);
    if (!p) return;
    if (p.dragging) {
      // Released outside every row (or cancelled there): nothing moves.
      const over = event.type === "pointercancel" ? p.over : rowAt(event.clientX, event.clientY);
      if (over === null || over === p.row) return;
      live.current.onMove(p.row, over);
      return;
    }
    live.current.onSelect(row);
  }, []);

  return { drag, handleDown, handleMove, handleUp };
}
