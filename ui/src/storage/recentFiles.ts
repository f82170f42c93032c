import { readStoredJson, writeStoredJson } from "./storage";

export interface RecentFile {
  path: string;
  name: string;
  estimateId: number;
  openedAt: string;
}

const KEY = "kalvora.recent";
const LIMIT = 8;

// The sidebar draws `name`, so an entry without a text name is as damaged as one without a path.
function isEntry(value: unknown): value is RecentFile {
  if (typeof value !== "object" || value === null) return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.path === "string" && typeof entry.name === "string";
}

/** The stored list, newest first; anything damaged reads as no entries. */
export function readRecentFiles(): RecentFile[] {
  const parsed = readStoredJson(KEY, []);
  return Array.isArray(parsed) ? parsed.filter(isEntry) : [];
}

const listeners = new Set<() => void>();

/** Calls the listener whenever the list is written; gives back the function that stops it. */
export function subscribeRecentFiles(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function store(list: RecentFile[]): void {
  writeStoredJson(KEY, list);
  listeners.forEach((listener) => listener());
}

/** Drops the entries that open this estimate, which is gone. */
export function forgetRecentEstimate(estimateId: number): void {
  const list = readRecentFiles();
  const kept = list.filter((e) => e.estimateId !== estimateId);
  if (kept.length !== list.length) store(kept);
}

/** Puts the entry first (once per path) with the current time, keeping the newest eight. */
export function addRecentFile(entry: Omit<RecentFile, "openedAt"> & { openedAt?: string }): RecentFile[] {
  const fresh: RecentFile = { ...entry, openedAt: new Date().toISOString() };
  const list = [fresh, ...readRecentFiles().filter((e) => e.path !== entry.path)].slice(0, LIMIT);
  store(list);
  return list;
}
