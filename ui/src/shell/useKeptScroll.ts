import { useCallback, useLayoutEffect, useRef, type DependencyList, type RefObject } from "react";

/** Keeps a list's scroll place across reloads: call `remember` right before reloading. */
export function useKeptScroll(deps: DependencyList, container: RefObject<HTMLElement | null>): () => void {
  const saved = useRef(0);
  useLayoutEffect(() => {
    if (container.current) container.current.scrollTop = saved.current;
  }, deps);
  return useCallback(() => {
    if (container.current) saved.current = container.current.scrollTop;
  }, [container]);
}
