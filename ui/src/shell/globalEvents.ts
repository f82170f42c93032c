import { useEffect } from "react";
import { useLocation, useNavigate } from "react-router";
import { CommandApi } from "../api/commands";
import { openFileDialog } from "../api/dialogs";
import { listenEvent } from "../api/events";
import { fileExtension, isExchangeFile } from "../api/files";
import { useEstimateEditorStore } from "../editor/editorStore";

export const openableFilters = [
  { name: "Vornex", extensions: ["vrnx"] },
  { name: "Excel", extensions: ["xlsx"] },
];

async function openFromShortcut(navigate: (to: string) => void): Promise<void> {
  const path = await openFileDialog({ filters: openableFilters, multiple: false });
  if (!path) return;
  if (isExchangeFile(path)) {
    const data = await CommandApi.importEstimateVrnx(path);
    navigate(`/editor/${data.estimate.id}`);
  } else if (fileExtension(path) === "xlsx") {
    const id = await CommandApi.importEstimateXlsx(path);
    navigate(`/editor/${id}`);
  }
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
      if (pathname.startsWith("/editor/")) void useEstimateEditorStore.getState().flushSave();
    });
    subscribe("global-open", () => {
      openFromShortcut(navigate).catch(() => undefined);
    });
    return () => {
      active = false;
      ends.forEach((end) => end());
    };
  }, [pathname, navigate]);
}
