import type { EstimateLine } from "../api/types";

/** A line's amount by its type: sections and quantity-only lines count 0. */
export function lineAmount(
  line: Pick<EstimateLine, "line_type"> & Partial<Pick<EstimateLine, "quantity" | "unit_price" | "fixed_total">>,
): number {
  switch (line.line_type) {
    case "section":
    case "quantity_only":
      return 0;
    case "fixed":
      return line.fixed_total ?? 0;
    default:
      return (line.quantity ?? 0) * (line.unit_price ?? 0);
  }
}

const amountFormat = new Intl.NumberFormat("ru-RU", { useGrouping: true, minimumFractionDigits: 0, maximumFractionDigits: 2 });

/** A sum as the interface shows it: ru-RU grouping, up to two decimals, plain spaces. */
export function formatAmount(n: number): string {
  return amountFormat.format(n).replace(/[\u00a0\u202f]/g, " ");
}
