// The typing rule of the decimal fields: "," counts as ".", half-typed numbers stay while focused.

const NUMBER_PATTERN = /^-?\d*\.?\d*$/;

export type NumberInput = { accepted: false } | { accepted: true; text: string; value: number | null };

/** Reads one keystroke's text: refused, or accepted with its number (null: unset). */
export function readNumberInput(raw: string): NumberInput {
  const text = raw.replace(",", ".");
  if (text !== "" && !NUMBER_PATTERN.test(text)) return { accepted: false };
  return { accepted: true, text, value: /\d/.test(text) ? Number(text) : null };
}

/** The stored number as the field shows it when not focused. */
export function numberText(n: number | null | undefined): string {
  return typeof n === "number" && Number.isFinite(n) ? String(n) : "";
}
