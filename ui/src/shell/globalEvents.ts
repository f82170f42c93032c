import { useEffect } from "react";
import { useLocation, useNavigate } from "react-router";
import { CommandApi } from "../api/commands";
import { openFileDialog } from "../api/dialogs";
import { listenEvent } from "../api/events";
import { fileExtension, isExchangeFile, openableFilters } from "../api/files";
import { beforeWindowCloses } from "../api/bridge";
import { flushEditedEstimate, leaveEditedEstimate } from "../lines/editedEstimate";
import { whileOpening } from "./openingFile";

let opening = false;

async function openFromShortcut(navigate: (to: string) => void): Promise<void> {
  // One open dialog at a time, however often the keys are pressed.
  if (opening) return;
  opening = true;
  try {
    await openChosenFile(navigate);
  } finally {
    opening = false;
  }
}

async function openChosenFile(navigate: (to: string) => void): Promise<void> {
  const path = await openFileDialog({ filters: [...openableFilters], multiple: false });
  if (!path) return;
  if (isExchangeFile(path)) {
    const data = await whileOpening(path, () => CommandApi.importEstimateVrnx(path));
    navigate(`/editor/${data.estimate.id}`);
  } else if (fileExtension(path) === "xlsx") {
    const id = await whileOpening(path, () => CommandApi.importEstimateXlsx(path));
    navigate(`/editor/${id}`);
  }
}

/**
 * Ctrl+O in the window, by the physical key too (Russian layout): Ctrl is this system's
 * Command, so it does what "global-open" does. Ctrl+S is the editor page's own.
 */
export function isOpenShortcut(event: KeyboardEvent): boolean {
  if (!event.ctrlKey || event.metaKey || event.altKey || event.shiftKey || event.isComposing) return false;
  return event.key.toLowerCase() === "o" || event.code === "KeyO";
}

/** Reacts to the system-wide save and open shortcuts while the layout is shown. */
export function useGlobalEvents(): void {
  const { pathname } = useLocation();
  const navigate = useNavigate();

  useEffect(() => {
    let active = true;
    const ends: Array<() => void> = [];
    const subscribe = (event: string, handler: () => void) => {
      listenEvent(event, handler).then(
        (end) => (active ? ends.push(end) : end()),
        () => undefined,
      );
    };
    subscribe("global-save", () => {
      if (pathname.startsWith("/editor/")) void flushEditedEstimate();
    });
    subscribe("global-open", () => {
      openFromShortcut(navigate).catch(() => undefined);
    });
    return () => {
      active = false;
      ends.forEach((end) => end());
    };
  }, [pathname, navigate]);

  // Ctrl+Q and the window's close button wait until what the fields show is stored.
  useEffect(() => {
    beforeWindowCloses(leaveEditedEstimate);
    return () => beforeWindowCloses(null);
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isOpenShortcut(event)) return;
      event.preventDefault();
      // Silent on failure, as the system-wide shortcut is.
      openFromShortcut(navigate).catch(() => undefined);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [navigate]);
}
