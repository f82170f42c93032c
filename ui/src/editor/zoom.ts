// The editor zoom in percent: 50 to 200 in steps of 10, kept between sessions.

import { useEffect, useState } from "react";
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

/** The editor zoom as a factor, read from the document's `--table-zoom` (1 when unset or invalid). */
export function zoomFactor(): number {
  const value = Number.parseFloat(document.documentElement.style.getPropertyValue("--table-zoom"));
  return Number.isFinite(value) && value > 0 ? value : 1;
}

/** The zoom factor, following changes of the document's `--table-zoom`. */
export function useZoomFactor(): number {
  const [zoom, setZoom] = useState(zoomFactor);
  useEffect(() => {
    const observer = new MutationObserver(() => setZoom(zoomFactor()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["style"] });
    setZoom(zoomFactor());
    return () => observer.disconnect();
  }, []);
  return zoom;
}
