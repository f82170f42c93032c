// The editor zoom in percent: 50 to 200 in steps of 10, kept between sessions.

import { readStoredText, tryWriteStoredText } from "../storage/storage";

const ZOOM_KEY = "kalvora.tableZoom";

export function clampZoom(n: number): number {
  if (!Number.isFinite(n)) return 100;
  return Math.min(200, Math.max(50, Math.floor(n / 10 + 0.5) * 10));
}

export function readStoredZoom(): number {
  const text = readStoredText(ZOOM_KEY);
  if (text === null || text.trim() === "") return 100;
  return clampZoom(Number(text));
}

export function storeZoom(zoom: number): void {
  // When storage refuses, the zoom still holds for this session.
  tryWriteStoredText(ZOOM_KEY, String(zoom));
}
