const amountFormat = new Intl.NumberFormat("ru-RU", { minimumFractionDigits: 0, maximumFractionDigits: 2 });
const dateTimeFormat = new Intl.DateTimeFormat("ru-RU", {
  day: "2-digit",
  month: "2-digit",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

/** A sum with grouped digits and plain spaces, so it copies and prints without special blanks. */
export function formatAmount(n: number): string {
  return amountFormat.format(n).replace(/[\u00a0\u202f]/g, " ");
}

/** A stored UTC stamp in local time; the stamp itself when it is no date. */
export function formatDateTime(stamp: string): string {
  try {
    return dateTimeFormat.format(new Date(stamp));
  } catch {
    return stamp;
  }
}
