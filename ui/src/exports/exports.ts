import { printPage } from "../api/bridge";
import { CommandApi } from "../api/commands";
import { saveFileDialog } from "../api/dialogs";
import { forceExtension, safeFileName } from "../api/files";
import { loadSettings } from "../settings/settings";

export type ExportKindId = "xlsx" | "pdf" | "vrnx" | "csv";

export interface ExportKind {
  kind: ExportKindId;
  ext: string;
  label: string;
  hint: string;
}

export const exportKinds: readonly ExportKind[] = [
  { kind: "xlsx", ext: "xlsx", label: "Книга Excel", hint: "Для заказчика, с формулами" },
  { kind: "pdf", ext: "pdf", label: "PDF", hint: "Для печати и заказчика" },
  { kind: "vrnx", ext: "vrnx", label: "Vornex", hint: "Файл для коллеги с приложением" },
  { kind: "csv", ext: "csv", label: "CSV (таблица)", hint: "Точки с запятой, UTF-8" },
];

const UNKNOWN_KIND = "Неизвестный формат файла";

/** Asks where to save and writes the file; resolves to the written path, or null when cancelled. */
export async function exportEstimate(estimateId: number, objectName: string, kind: string): Promise<string | null> {
  const format = exportKinds.find((k) => k.kind === kind);
  if (!format) throw UNKNOWN_KIND;
  const chosen = await saveFileDialog({
    defaultPath: `${safeFileName(objectName)}.${format.ext}`,
    filters: [{ name: format.label, extensions: [format.ext] }],
  });
  if (!chosen) return null;
  const path = forceExtension(chosen, format.ext);
  await runExport(format.kind, estimateId, path);
  return path;
}

export function runExport(kind: string, estimateId: number, path: string): Promise<null> {
  switch (kind) {
    case "vrnx":
      return CommandApi.exportEstimateVrnx(estimateId, path);
    case "xlsx":
      return CommandApi.exportEstimateXlsx(estimateId, path);
    case "csv":
      return CommandApi.exportEstimateCsv(estimateId, path);
    case "pdf":
      return CommandApi.exportEstimatePdf(estimateId, path, loadSettings().printFont);
    default:
      return Promise.reject(UNKNOWN_KIND);
  }
}

/** A document title that is also usable as the file name of a PDF saved from the print panel. */
export function printTitle(text: string): string {
  return text.replace(/[/\\?%*:|"<>]/g, "-").trim() || "Смета";
}

/** Opens the print panel with the document titled after the estimate; the title comes back after. */
export function printEstimate(objectName: string): void {
  const previous = document.title;
  let restored = false;
  const restore = () => {
    if (restored) return;
    restored = true;
    window.removeEventListener("afterprint", restore);
    document.title = previous;
  };
  window.addEventListener("afterprint", restore);
  document.title = printTitle(objectName);
  // The grid draws its print layout from the lines when printing starts, and drops it after.
  window.dispatchEvent(new Event("vornex-print-start"));
  const done = () => {
    restore();
    window.dispatchEvent(new Event("vornex-print-end"));
  };
  printPage().then(done, done);
}
