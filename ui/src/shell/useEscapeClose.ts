import { useEffect, useLayoutEffect, useRef } from "react";

// The focus fell to the page itself: what held it was removed with the closed part.
function focusLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

/**
 * While `open`, Escape calls `close`; once it is closed, the focus goes back to `returnTo`
 * (by default what had it when it opened), unless the user has put it somewhere else
 * meanwhile. An Escape that a field inside has already used (a unit list closing) marks itself
 * handled and is left alone.
 */
export function useEscapeClose(open: boolean, close: () => void, returnTo?: () => HTMLElement | null): void {
  const closeRef = useRef(close);
  closeRef.current = close;

  // Before the browser paints, so an autofocused field inside has not taken the focus yet.
  useLayoutEffect(() => {
    if (!open) return;
    const back = returnTo?.() ?? (document.activeElement instanceof HTMLElement ? document.activeElement : null);
    return () => {
      // After the closed part has left the page.
      queueMicrotask(() => {
        if (back?.isConnected && focusLost()) back.focus();
      });
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || event.isComposing) return;
      event.preventDefault();
      closeRef.current();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open]);
}
