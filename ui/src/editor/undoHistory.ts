// Undo steps of the editor: whole copies of the estimate, a run of quick changes making one step.
// A state's lines are copied one by one, and a line object met again (the editor replaces only
// the lines a change touches) reuses the copy made before: 50 steps of a 2,000-line estimate hold
// each unchanged line once instead of 50 times. Copies are never changed once made.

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

// Per element object of a state's arrays: its copy through the JSON form. A copy maps to itself,
// so a state restored by undo and recorded again shares the copies it came with.
let copies = new WeakMap<object, unknown>();

/** For tests: copies made from now on share nothing with earlier ones. */
export function forgetSharedCopies(): void {
  copies = new WeakMap();
}

function elementCopy(value: unknown): unknown {
  // As in a JSON array: nothing written becomes null.
  if (value === undefined || typeof value === "function") return null;
  if (value === null || typeof value !== "object") return jsonCopy(value);
  let copy = copies.get(value);
  if (copy === undefined) {
    copy = jsonCopy(value);
    copies.set(value, copy);
    if (copy !== null && typeof copy === "object") copies.set(copy, copy);
  }
  return copy;
}

/**
 * The same value as `jsonCopy` for a state object, but the elements of its top-level arrays are
 * shared with earlier copies of the same element objects.
 */
export function stateCopy<T>(state: T): T {
  if (state === null || typeof state !== "object" || Array.isArray(state)) return jsonCopy(state);
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(state as Record<string, unknown>)) {
    if (Array.isArray(value)) out[key] = value.map(elementCopy);
    else if (value !== undefined && typeof value !== "function") out[key] = jsonCopy(value);
  }
  return out as T;
}

export function emptyHistory<T>(): UndoHistory<T> {
  return { past: [], future: [], lastPushAt: 0 };
}

export function recordHistory<T>(history: UndoHistory<T>, state: T, now: number): void {
  if (history.past.length === 0 || now - history.lastPushAt >= GROUP_MS) {
    history.past.push(stateCopy(state));
    if (history.past.length > HISTORY_LIMIT) history.past.shift();
  }
  history.future = [];
  history.lastPushAt = now;
}

/** The state to show after one step back, or null when there is none. */
export function stepBack<T>(history: UndoHistory<T>, current: T): T | null {
  const state = history.past.pop();
  if (state === undefined) return null;
  history.future.push(stateCopy(current));
  history.lastPushAt = 0;
  return state;
}

export function stepForward<T>(history: UndoHistory<T>, current: T): T | null {
  const state = history.future.pop();
  if (state === undefined) return null;
  history.past.push(stateCopy(current));
  history.lastPushAt = 0;
  return state;
}
