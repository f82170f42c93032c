import { invoke } from "./bridge";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  filters: FileFilter[];
  multiple?: boolean;
  defaultPath?: string;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters: FileFilter[];
}

/** The chosen path, or null when the user cancels; a list of paths counts as nothing. */
export async function openFileDialog(options: OpenDialogOptions): Promise<string | null> {
  const result = await invoke<unknown>("plugin:dialog|open", {
    options: { multiple: false, ...options },
  });
  return typeof result === "string" ? result : null;
}

/** The chosen path, or null when the user cancels. */
export async function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  const result = await invoke<unknown>("plugin:dialog|save", { options });
  return typeof result === "string" ? result : null;
}
