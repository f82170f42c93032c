import { useLayoutEffect, useState, type RefObject } from "react";

/** The list's place, recomputed while it is open as the page scrolls or the window resizes. */
export function useAnchoredList<P>(
  open: boolean,
  anchor: RefObject<HTMLElement | null>,
  place: (rect: DOMRect) => P,
): P | null {
  const [where, setWhere] = useState<P | null>(null);
  useLayoutEffect(() => {
    if (!open) return;
    const follow = () => {
      if (anchor.current) setWhere(place(anchor.current.getBoundingClientRect()));
    };
    follow();
    window.addEventListener("scroll", follow, true);
    window.addEventListener("resize", follow);
    return () => {
      window.removeEventListener("scroll", follow, true);
      window.removeEventListener("resize", follow);
    };
    // `place` is rebuilt by the caller on every render; the list follows its inputs through `open`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, anchor, place]);
  return open ? where : null;
}
