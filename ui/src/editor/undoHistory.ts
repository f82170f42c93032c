// Undo steps of the editor: the states of the estimate in their JSON form, a run of quick changes
// making one step. The editor never changes a line object or a line list once made (an edit
// replaces the lines it touches with new objects), so a state holds the line list as it was and
// the lines are put in their JSON form only when the state comes back: recording a step of a
// 20,000-line estimate copies nothing of its lines, and 50 steps hold each unchanged line once.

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

// An object that is its own JSON form: a plain object of texts, booleans, null and finite
// numbers (not -0, which the JSON form makes 0). Such a line is shared as it is.
function isOwnJsonForm(value: object): boolean {
  if (Array.isArray(value) || Object.getPrototypeOf(value) !== Object.prototype) return false;
  for (const key of Object.keys(value)) {
    const field = (value as Record<string, unknown>)[key];
    const kind = typeof field;
    if (kind === "string" || kind === "boolean" || field === null) continue;
    if (kind === "number" && Number.isFinite(field) && !Object.is(field, -0)) continue;
    return false;
  }
  return true;
}

function elementForm(value: unknown): unknown {
  // As in a JSON array: nothing written becomes null.
  if (value === undefined || typeof value === "function") return null;
  if (value !== null && typeof value === "object" && isOwnJsonForm(value)) return value;
  return jsonCopy(value);
}

/** A state as the history keeps it: its top-level arrays as they are, everything else copied. */
export function stateSnapshot<T>(state: T): T {
  if (state === null || typeof state !== "object" || Array.isArray(state)) return jsonCopy(state);
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(state as Record<string, unknown>)) {
    if (Array.isArray(value)) out[key] = value;
    else if (value !== undefined && typeof value !== "function") out[key] = jsonCopy(value);
  }
  return out as T;
}

/**
 * The JSON form of a kept state (the same value as `jsonCopy` of the state when it was kept),
 * sharing the elements of its arrays that are their own JSON form.
 */
export function restoredState<T>(state: T): T {
  if (state === null || typeof state !== "object" || Array.isArray(state)) return jsonCopy(state);
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(state as Record<string, unknown>)) {
    out[key] = Array.isArray(value) ? value.map(elementForm) : value;
  }
  return out as T;
}

export function emptyHistory<T>(): UndoHistory<T> {
  return { past: [], future: [], lastPushAt: 0 };
}

export function recordHistory<T>(history: UndoHistory<T>, state: T, now: number): void {
  if (history.past.length === 0 || now - history.lastPushAt >= GROUP_MS) {
    history.past.push(stateSnapshot(state));
    if (history.past.length > HISTORY_LIMIT) history.past.shift();
  }
  history.future = [];
  history.lastPushAt = now;
}

/** The state to show after one step back, or null when there is none. */
export function stepBack<T>(history: UndoHistory<T>, current: T): T | null {
  const state = history.past.pop();
  if (state === undefined) return null;
  history.future.push(stateSnapshot(current));
  history.lastPushAt = 0;
  return restoredState(state);
}

export function stepForward<T>(history: UndoHistory<T>, current: T): T | null {
  const state = history.future.pop();
  if (state === undefined) return null;
  history.past.push(stateSnapshot(current));
  history.lastPushAt = 0;
  return restoredState(state);
}
