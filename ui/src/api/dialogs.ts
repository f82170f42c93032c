import { hostOpenDialog, hostSaveDialog, type FileFilter } from "./bridge";

export type { FileFilter };

export interface OpenDialogOptions {
  filters: FileFilter[];
  /** Always false: a list of paths is never an answer. */
  multiple?: false;
  defaultPath?: string;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters: FileFilter[];
}

/** The chosen path, or null when the user cancels; a list of paths counts as nothing. */
export async function openFileDialog(options: OpenDialogOptions): Promise<string | null> {
  const result = await hostOpenDialog({ ...options, multiple: false });
  return typeof result === "string" ? result : null;
}

/** The chosen path, or null when the user cancels. */
export async function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  const result = await hostSaveDialog(options);
  return typeof result === "string" ? result : null;
}
