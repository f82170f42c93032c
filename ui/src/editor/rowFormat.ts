// The formatting of a line's name and row, stored as JSON text in the line's format_json.
import type { CSSProperties } from "react";
import type { EditorLine } from "../lines/lineModel";

export type RowAlign = "left" | "center" | "right";

export interface RowFormat {
  font?: string;
  size?: number;
  bold?: boolean;
  italic?: boolean;
  fill?: string | null;
  align?: RowAlign;
}

export const fillChoices = ["#F4F4F5", "#FEF3C7", "#DBEAFE"] as const;

const ALIGNS: readonly string[] = ["left", "center", "right"];

export function parseRowFormat(text: string | null | undefined): RowFormat {
  if (!text) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
  const raw = parsed as Record<string, unknown>;
  const format: RowFormat = {};
  if (typeof raw.font === "string") format.font = raw.font;
  if (typeof raw.size === "number" && Number.isFinite(raw.size)) format.size = raw.size;
  if (typeof raw.bold === "boolean") format.bold = raw.bold;
  if (typeof raw.italic === "boolean") format.italic = raw.italic;
  if (raw.fill === null || typeof raw.fill === "string") format.fill = raw.fill;
  if (typeof raw.align === "string" && ALIGNS.includes(raw.align)) format.align = raw.align as RowAlign;
  return format;
}

export function serializeRowFormat(format: RowFormat): string | null {
  const out: RowFormat = {};
  if (format.font) out.font = format.font;
  if (format.size !== undefined) out.size = format.size;
  if (format.bold) out.bold = true;
  if (format.italic) out.italic = true;
  if (format.fill) out.fill = format.fill;
  if (format.align && format.align !== "left") out.align = format.align;
  return Object.keys(out).length > 0 ? JSON.stringify(out) : null;
}

export function toggleRowBold<T extends EditorLine>(line: T): T {
  const format = parseRowFormat(line.format_json);
  const bold = !(line.name_bold || format.bold);
  return { ...line, name_bold: bold, format_json: serializeRowFormat({ ...format, bold }) };
}

export function rowFormatStyle(format: RowFormat): CSSProperties {
  const style: CSSProperties = {};
  if (format.font) style.fontFamily = format.font;
  if (format.size !== undefined) style.fontSize = `${format.size}px`;
  if (format.bold) style.fontWeight = 700;
  if (format.italic) style.fontStyle = "italic";
  if (format.fill) style.background = format.fill;
  if (format.align) style.textAlign = format.align;
  return style;
}

export function nameCellStyle(line: EditorLine): CSSProperties {
  const format = parseRowFormat(line.format_json);
  const style = rowFormatStyle({ ...format, fill: null });
  if (!format.font) style.fontFamily = "var(--estimate-font)";
  if (format.size === undefined) style.fontSize = "var(--estimate-font-size)";
  if (line.name_bold || format.bold || line.line_type === "section") style.fontWeight = 700;
  return style;
}

/** Whether a colour written as #RGB or #RRGGBB is light (relative luminance above one half). */
export function isLightColour(colour: string): boolean {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour.trim())?.[1];
  if (!hex) return false;
  const full = hex.length === 3 ? [...hex].map((c) => c + c).join("") : hex;
  const [r, g, b] = [0, 2, 4].map((i) => {
    const c = parseInt(full.slice(i, i + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.5;
}

// A light fill keeps the light theme's text colours in its row, so the dark theme's white text
// never lands on it; the cells' controls read these variables.
const onLightFill = {
  color: "#171717",
  "--text": "#171717",
  "--text-muted": "#525252",
  "--bg-nest": "#f4f4f5",
  colorScheme: "light",
} as CSSProperties;

export function rowFillStyle(line: EditorLine, isSection: boolean): CSSProperties | undefined {
  const fill = parseRowFormat(line.format_json).fill;
  if (fill) return isLightColour(fill) ? { background: fill, ...onLightFill } : { background: fill };
  return isSection ? { background: "var(--bg-nest)" } : undefined;
}
