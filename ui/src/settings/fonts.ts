export const fontChoices = [
  "system-ui",
  "Arial",
  "Helvetica",
  "Verdana",
  "Tahoma",
  "Georgia",
  "Times New Roman",
  "Times",
  "Palatino",
  "Courier New",
  "Menlo",
  "PT Sans",
  "PT Serif",
] as const;

export type FontChoice = (typeof fontChoices)[number];

export const DEFAULT_FONT = "system-ui";
export const DEFAULT_FONT_SIZE = 13;

export function isKnownFont(value: unknown): value is FontChoice {
  return typeof value === "string" && (fontChoices as readonly string[]).includes(value);
}

export function knownFontOr(value: unknown, fallback: string = DEFAULT_FONT): string {
  return isKnownFont(value) ? value : fallback;
}

export function clampFontSize(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return DEFAULT_FONT_SIZE;
  return Math.min(24, Math.max(10, Math.round(value)));
}
