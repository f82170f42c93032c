// Undo steps of the editor: whole copies of the estimate, a run of quick changes making one step.

export interface UndoHistory<T> {
  /** Earlier states, oldest first. */
  past: T[];
  /** Undone states, the most recently undone last. */
  future: T[];
  /** Milliseconds of the last push; 0 at the start and after an undo or redo. */
  lastPushAt: number;
}

export const GROUP_MS = 400;
export const HISTORY_LIMIT = 50;

/** A deep copy through the JSON form: absent fields stay absent, non-finite numbers become null. */
export function jsonCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

export function emptyHistory<T>(): UndoHistory<T> {
  return { past: [], future: [], lastPushAt: 0 };
}

export function recordHistory<T>(history: UndoHistory<T>, state: T, now: number): void {
  if (history.past.length === 0 || now - history.lastPushAt >= GROUP_MS) {
    history.past.push(jsonCopy(state));
    if (history.past.length > HISTORY_LIMIT) history.past.shift();
  }
  history.future = [];
  history.lastPushAt = now;
}

/** The state to show after one step back, or null when there is none. */
export function stepBack<T>(history: UndoHistory<T>, current: T): T | null {
  const state = history.past.pop();
  if (state === undefined) return null;
  history.future.push(jsonCopy(current));
  history.lastPushAt = 0;
  return state;
}

export function stepForward<T>(history: UndoHistory<T>, current: T): T | null {
  const state = history.future.pop();
  if (state === undefined) return null;
  history.past.push(jsonCopy(current));
  history.lastPushAt = 0;
  return state;
}
