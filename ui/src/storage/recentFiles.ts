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

/** Puts the entry first (once per path) with the current time, keeping the newest eight. */
export function addRecentFile(entry: Omit<RecentFile, "openedAt"> & { openedAt?: string }): RecentFile[] {
  const fresh: RecentFile = { ...entry, openedAt: new Date().toISOString() };
  const list = [fresh, ...readRecentFiles().filter((e) => e.path !== entry.path)].slice(0, LIMIT);
  writeStoredJson(KEY, list);
  return list;
}
