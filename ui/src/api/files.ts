// File-name rules shared by the exports, the open dialogs and the recent-file list.
import type { FileFilter } from "./bridge";

const nameStart = (path: string) => Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1;

/** The file name at the end of a path. */
export function fileName(path: string): string {
  return path.slice(nameStart(path));
}

// A leading dot begins a hidden file's name, not an extension.
function splitPath(path: string): [folder: string, stem: string, extension: string] {
  const cut = nameStart(path);
  const name = path.slice(cut);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? [path.slice(0, cut), name.slice(0, dot), name.slice(dot + 1)] : [path.slice(0, cut), name, ""];
}

/** The lower-case extension of the path's file name, or "" (dot files have none). */
export function fileExtension(path: string): string {
  return splitPath(path)[2].toLowerCase();
}

export function isExchangeFile(path: string): boolean {
  return fileExtension(path) === "vrnx";
}

/**
 * The filters of every dialog that opens an estimate file. A dialog opens on its first filter, so
 * that one shows both kinds; each kind alone follows.
 */
export const openableFilters: readonly FileFilter[] = [
  { name: "Excel и Vornex", extensions: ["xlsx", "vrnx"] },
  { name: "Vornex", extensions: ["vrnx"] },
  { name: "Excel", extensions: ["xlsx"] },
];

/** Replaces the file name's extension (or adds one) without touching the folder part. */
export function forceExtension(path: string, extension: string): string {
  const [folder, stem] = splitPath(path);
  return `${folder}${stem}.${extension}`;
}

export const reservedDeviceNames = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

const MAX_NAME = 120;

/** A file name built from an estimate's object name that every file system accepts. */
export function safeFileName(objectName: string): string {
  let name = objectName
    .replace(/[<>:"/\\|?*\u0000-\u001f]/g, " ")
    .replace(/\s+/g, " ")
    .replace(/[. ]+$/, "")
    .trim();
  if (!name) name = "smeta";
  if (name.length > MAX_NAME) {
    name = name.slice(0, MAX_NAME);
    // Never leave half of a surrogate pair at the cut.
    if (/[\ud800-\udbff]$/.test(name)) name = name.slice(0, -1);
  }
  return reservedDeviceNames.test(name) ? `smeta-${name}` : name;
}
