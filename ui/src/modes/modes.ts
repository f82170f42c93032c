import type { EstimateMode, ModeMask } from "../api/types";

export type { ModeMask };

export type ModeLayer = keyof ModeMask;
export type PresetMode = Exclude<EstimateMode, "custom">;

export const modeLayers: readonly ModeLayer[] = ["skuCost", "calculators", "proposal", "governmentEngine"];

const PRESET_ORDER: readonly PresetMode[] = ["simple", "private", "government"];
const MODES: readonly EstimateMode[] = [...PRESET_ORDER, "custom"];

export const modePresets: Readonly<Record<PresetMode, Readonly<ModeMask>>> = {
  simple: { skuCost: false, calculators: false, proposal: false, governmentEngine: false },
  private: { skuCost: true, calculators: true, proposal: true, governmentEngine: false },
  government: { skuCost: true, calculators: true, proposal: true, governmentEngine: true },
};

const LABELS: Record<EstimateMode, string> = {
  simple: "Простой",
  private: "Частный",
  government: "Государственный",
  custom: "Свой",
};

export function modeLabel(mode: EstimateMode): string {
  return LABELS[mode];
}

export function normalizeMode(mode: unknown): EstimateMode {
  return MODES.includes(mode as EstimateMode) ? (mode as EstimateMode) : "simple";
}

export function presetMask(mode: PresetMode): ModeMask {
  return { ...modePresets[mode] };
}

/** The mask as JSON text, its keys in layer order. */
export function serializeModeMask(mask: ModeMask): string {
  const ordered: Record<string, boolean> = {};
  for (const layer of modeLayers) ordered[layer] = mask[layer];
  return JSON.stringify(ordered);
}

function sameMask(a: ModeMask, b: ModeMask): boolean {
  return modeLayers.every((layer) => a[layer] === b[layer]);
}

export function presetOfMask(mask: ModeMask): PresetMode | null {
  return PRESET_ORDER.find((mode) => sameMask(modePresets[mode], mask)) ?? null;
}

export function isModeMask(value: unknown): value is ModeMask {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  return modeLayers.every((layer) => typeof record[layer] === "boolean");
}

export function parseModeMask(text: string | null | undefined): ModeMask | null {
  if (!text) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  return isModeMask(parsed) ? { ...parsed } : null;
}

/**
 * The layers an estimate shows: a stored mask equal to a preset wins over the mode; any other
 * stored mask counts only in the "custom" mode.
 */
export function effectiveModeMask(mode: unknown, maskText: string | null | undefined): ModeMask {
  const stored = parseModeMask(maskText);
  const normalized = normalizeMode(mode);
  if (stored && (presetOfMask(stored) !== null || normalized === "custom")) return stored;
  return presetMask(normalized === "custom" ? "simple" : normalized);
}
