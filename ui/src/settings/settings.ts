import { normalizeColumns, defaultColumns, type GridColumn } from "./columns";
import { clampFontSize, knownFontOr, DEFAULT_FONT, DEFAULT_FONT_SIZE } from "./fonts";
import { applyTheme, type Theme } from "./theme";
import { readStoredJson, writeStoredJson } from "../storage/storage";

export type UiSize = "compact" | "regular" | "comfortable";
export type DefaultMode = "simple" | "private" | "government";

export interface UiSettings {
  uiSize: UiSize;
  theme: Theme;
  defaultTemplate: string;
  defaultMode: DefaultMode;
  columns: GridColumn[];
  defaultFont: string;
  defaultFontSize: number;
  printFont: string;
}

export const sizeOptions: ReadonlyArray<{ id: UiSize; label: string; className: string }> = [
  { id: "compact", label: "Компактный", className: "ui-compact" },
  { id: "regular", label: "Обычный", className: "ui-regular" },
  { id: "comfortable", label: "Крупный", className: "ui-comfortable" },
];

const SETTINGS_KEY = "kalvora.settings";
const PRINT_FONT = "Times New Roman";
const SIZE_IDS = sizeOptions.map((o) => o.id);
// "compact" is the size class of an earlier version.
const SIZE_CLASSES = [...sizeOptions.map((o) => o.className), "compact"];

export function defaultSettings(): UiSettings {
  return {
    uiSize: "compact",
    theme: "system",
    defaultTemplate: "default",
    defaultMode: "simple",
    columns: defaultColumns(),
    defaultFont: DEFAULT_FONT,
    defaultFontSize: DEFAULT_FONT_SIZE,
    printFont: PRINT_FONT,
  };
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[]): value is T {
  return typeof value === "string" && (allowed as readonly string[]).includes(value);
}

function readStored(): Record<string, unknown> | null {
  const parsed = readStoredJson(SETTINGS_KEY, {});
  return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)
    ? (parsed as Record<string, unknown>)
    : null;
}

/** The stored settings, each field validated on its own; never fails. */
export function loadSettings(): UiSettings {
  const s = readStored();
  const defaults = defaultSettings();
  if (!s) return defaults;
  let uiSize: UiSize = defaults.uiSize;
  if (oneOf(s.uiSize, SIZE_IDS)) uiSize = s.uiSize;
  else if (typeof s.compact === "boolean") uiSize = s.compact ? "compact" : "regular";
  return {
    uiSize,
    theme: oneOf(s.theme, ["light", "dark", "system"] as const) ? s.theme : defaults.theme,
    defaultTemplate:
      s.defaultTemplate === null || s.defaultTemplate === undefined
        ? defaults.defaultTemplate
        : (s.defaultTemplate as string),
    defaultMode: oneOf(s.defaultMode, ["simple", "private", "government"] as const)
      ? s.defaultMode
      : defaults.defaultMode,
    columns: normalizeColumns(s.columns),
    defaultFont: knownFontOr(s.defaultFont, DEFAULT_FONT),
    defaultFontSize: clampFontSize(s.defaultFontSize),
    printFont: knownFontOr(s.printFont, PRINT_FONT),
  };
}

/** Stores the patch over the current settings and applies the result at once. */
export function saveSettings(patch: Partial<UiSettings>): UiSettings {
  const merged = { ...loadSettings(), ...patch };
  writeStoredJson(SETTINGS_KEY, merged);
  applySettings(merged);
  return merged;
}

/** Restyles the whole interface through the html element's classes and variables. */
export function applySettings(settings: UiSettings = loadSettings()): void {
  const html = document.documentElement;
  html.classList.remove(...SIZE_CLASSES);
  html.classList.add(`ui-${settings.uiSize}`);
  html.style.setProperty("--estimate-font", settings.defaultFont);
  html.style.setProperty("--estimate-font-size", `${settings.defaultFontSize}px`);
  html.style.setProperty("--print-font", settings.printFont);
  applyTheme(settings.theme);
}
