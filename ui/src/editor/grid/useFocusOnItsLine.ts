// The focus follows its line when lines come or go (an undo, the row menu, a delete, a drag).
import { useLayoutEffect, useRef } from "react";
import { editableColumnsByType } from "../gridKeyboard";

export interface LineFocus {
  row: number;
  col: number;
  editing?: boolean;
}

export interface FollowedFocus<F extends LineFocus> {
  focus: F;
  /** The focused line itself is gone and the row now in its place has the focus. */
  gone: boolean;
}

/**
 * Where a focus that stood on the line of `key` stands in the new lines: on that line wherever
 * it went; when it is gone, on the row now in its place (the last row when it was past the end),
 * in the same column if that row edits it, else in its name, not editing. Null: nothing moves.
 */
export function followFocus<F extends LineFocus>(
  focus: F,
  key: string | undefined,
  lines: readonly { key?: string; line_type?: string }[],
): FollowedFocus<F> | null {
  if (key === undefined || lines[focus.row]?.key === key) return null;
  const at = lines.findIndex((l) => l.key === key);
  if (at >= 0) return { focus: { ...focus, row: at }, gone: false };
  const row = Math.min(focus.row, lines.length - 1);
  if (row < 0) return null;
  const editable = editableColumnsByType[lines[row].line_type ?? ""] ?? editableColumnsByType.full;
  const col = editable.includes(focus.col) ? focus.col : 0;
  return { focus: { ...focus, row, col, ...(focus.editing === undefined ? {} : { editing: false }) }, gone: true };
}

/**
 * Keeps a focus state on its line across changes of the line list. The move is made while the
 * component renders (a state update during render, which React applies before anything below
 * is drawn), so a row inserted, removed or undone is drawn and committed once, not twice.
 * `onFollowed` runs after that commit, for what must touch the page (the keyboard focus).
 */
export function useFocusOnItsLine<F extends LineFocus>(
  focus: F,
  setFocus: (next: F) => void,
  lines: readonly { key?: string; line_type?: string }[],
  onFollowed?: (followed: FollowedFocus<F>) => void,
): void {
  // The focus as last committed and the key of the line it stood on then.
  const kept = useRef<{ focus: F; key: string | undefined } | null>(null);
  const followed = useRef<FollowedFocus<F> | null>(null);
  const was = kept.current;
  // Only a focus nobody has set since the last commit follows: a focus set with the new lines
  // (a row appended and focused) already stands where it should.
  if (was && was.focus === focus) {
    const next = followFocus(focus, was.key, lines);
    if (next) {
      followed.current = next;
      setFocus(next.focus);
    }
  }
  const onFollowedRef = useRef(onFollowed);
  onFollowedRef.current = onFollowed;
  useLayoutEffect(() => {
    const done = followed.current;
    followed.current = null;
    if (done && done.focus === focus) onFollowedRef.current?.(done);
    kept.current = { focus, key: lines[focus.row]?.key };
  });
}
