import { printOpenedWindow } from "../api/bridge";
import { printTitle } from "../exports/exports";
import type { Estimate, EstimateFooter, EstimateLine, LineType, PollReply } from "../api/types";
import { computeEditorTotals, DEFAULT_EXTRA_LABEL, formatAmount, lineAmount, parseExtras } from "../lines/totals";
import { evaluateMarkup } from "../lines/useMarkup";

export interface PaymentStage {
  title: string;
  amount: number;
  /** Keys a stored stage had beyond these two are kept. */
  [key: string]: unknown;
}

/** What the proposal panel keeps in the estimate's `kp_json`. */
export interface ProposalSettings {
  title: string;
  stages: PaymentStage[];
  logo_b64?: string | null;
  token?: string | null;
}

/**
 * What a row of the proposal is: an estimate line of its type, or one of the parts of the total
 * that come after the lines (the materials addition, delivery, an extra sum, the markup).
 */
export type ProposalRowKind = LineType | "materials" | "delivery" | "extra" | "markup";

export interface ProposalLineEntry {
  /** The line's id; null for a part of the total, which is no line. */
  id: number | null;
  name: string;
  unit: string | null;
  quantity: number | null;
  unit_price: number | null;
  total: number;
  kind: ProposalRowKind;
}

export interface ProposalSnapshot {
  title: string;
  object_name: string;
  /** The lines, then the parts of the total: their `total`s add up to `total`. */
  lines: ProposalLineEntry[];
  stages: { title: string; amount: number }[];
  /** The estimate's total, as the editor shows it. */
  total: number;
}

type ProposalLine = Pick<EstimateLine, "line_type" | "name"> &
  Partial<Pick<EstimateLine, "id" | "unit" | "quantity" | "unit_price" | "fixed_total" | "category">>;

/** What the panel reads of the open estimate (the editor's lines may leave fields out). */
export interface ProposalEstimate {
  estimate: Pick<Estimate, "object_name" | "kp_json">;
  lines: readonly ProposalLine[];
  footer: EstimateFooter;
}

export const maxLogoBytes = 500 * 1024;
export const logoTooLargeText = "логотип больше 500 КБ";
export const noNetworkText = "нет сети, ссылка не создана";
export const noPrintWindowText = "не открылось окно печати";

export const newStage = (): PaymentStage => ({ title: "Этап", amount: 0 });

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

/** Stored settings; anything unreadable gives the empty ones. */
export function readProposalSettings(text: string | null | undefined): ProposalSettings {
  const empty: ProposalSettings = { title: "", stages: [], logo_b64: null, token: null };
  if (!text) return empty;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return empty;
  }
  if (!isObject(value)) return empty;
  const stages = Array.isArray(value.stages)
    ? value.stages.filter(
        (s): s is PaymentStage => isObject(s) && typeof s.title === "string" && typeof s.amount === "number",
      )
    : [];
  return {
    title: typeof value.title === "string" ? value.title : "",
    stages,
    logo_b64: textOrNull(value.logo_b64),
    token: textOrNull(value.token),
  };
}

/** A typed amount: empty, not a number or not finite counts 0 (JSON would turn ±∞ into null). */
export function stageAmount(value: unknown): number {
  const n = typeof value === "number" ? value : String(value ?? "").trim() === "" ? 0 : Number(value);
  return Number.isFinite(n) ? n : 0;
}

export function writeProposalSettings(settings: ProposalSettings): string {
  return JSON.stringify({
    title: settings.title,
    stages: settings.stages.map((s) => ({ ...s, amount: stageAmount(s.amount) })),
    logo_b64: settings.logo_b64 ?? null,
    token: settings.token ?? null,
  });
}

/** The lines a customer sees: the saved ones with a name. */
function proposalLines(data: ProposalEstimate): (ProposalLine & { id: number })[] {
  return data.lines.filter((l): l is ProposalLine & { id: number } => l.name.trim() !== "" && l.id != null);
}

/**
 * What goes to the customer: the saved, named lines with their sums, then every part of the total
 * that is no line, so that the rows add up to the estimate's total; the stages besides. A fixed
 * sum carries its amount alone, a section its heading alone, and a line without a price its unit
 * and quantity: a price it may still hold from before counts for nothing.
 */
export function buildProposalSnapshot(
  data: ProposalEstimate,
  { title, stages }: { title: string; stages: PaymentStage[] },
  markup = 0,
): ProposalSnapshot {
  const shown = proposalLines(data);
  const lines: ProposalLineEntry[] = shown.map((line) => {
    const amountOnly = line.line_type === "fixed" || line.line_type === "section";
    const priced = !amountOnly && line.line_type !== "quantity_only";
    return {
      id: line.id,
      name: line.name,
      unit: amountOnly ? null : (line.unit ?? null),
      quantity: amountOnly ? null : (line.quantity ?? null),
      unit_price: priced ? (line.unit_price ?? null) : null,
      total: lineAmount(line),
      kind: line.line_type,
    };
  });
  const { footer } = data;
  const totals = computeEditorTotals(shown, footer, Number.isFinite(markup) ? markup : 0);
  const part = (kind: ProposalRowKind, name: string, total: number) => {
    // A part that adds nothing is left out: the customer has nothing to add up there.
    if (total !== 0) lines.push({ id: null, name, unit: null, quantity: null, unit_price: null, total, kind });
  };
  if (footer.show_materials) part("materials", "Добавка к материалам", footer.materials);
  part("delivery", "Доставка", totals.delivery);
  for (const extra of parseExtras(footer.extras_json))
    if (extra.enabled) part("extra", extra.label.trim() || DEFAULT_EXTRA_LABEL, extra.amount);
  part("markup", "Наценка", totals.markup);
  return {
    title,
    object_name: data.estimate.object_name,
    lines,
    stages: stages.map((s) => ({ title: s.title, amount: s.amount })),
    total: totals.grand,
  };
}

/** The snapshot with the markup evaluated afresh for the lines it shows. */
export async function proposalSnapshot(
  data: ProposalEstimate,
  settings: { title: string; stages: PaymentStage[] },
): Promise<ProposalSnapshot> {
  const markup = await evaluateMarkup(proposalLines(data), data.footer);
  return buildProposalSnapshot(data, settings, markup);
}

export function escapeHtml(text: string): string {
  return text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;").replaceAll('"', "&quot;");
}

const STYLE =
  "<style>body{font:15px/1.4 system-ui,sans-serif;color:#171717;padding:24px}table{border-collapse:collapse;width:100%}td,th{border-bottom:1px solid #e5e5e5;text-align:left;padding:6px 8px}</style>";
const TABLE_HEAD =
  "<table><thead><tr><th>Наименование</th><th>Ед.</th><th>Кол-во</th><th>Цена</th><th>Сумма</th></tr></thead><tbody>";

/**
 * The proposal page: ten lines, every user text escaped; a section is a heading across the table,
 * and a line without a price leaves its price and sum empty (it adds nothing to the total).
 */
export function proposalHtml(snapshot: ProposalSnapshot, logo: string | null | undefined): string {
  const title = escapeHtml(snapshot.title);
  const rows = snapshot.lines
    .map((l) =>
      l.kind === "section"
        ? `<tr><th colspan="5">${escapeHtml(l.name)}</th></tr>`
        : `<tr><td>${escapeHtml(l.name)}</td><td>${escapeHtml(l.unit ?? "")}</td><td>${
            l.quantity === null ? "" : String(l.quantity)
          }</td><td>${l.unit_price === null ? "" : formatAmount(l.unit_price)}</td><td>${
            l.kind === "quantity_only" ? "" : formatAmount(l.total)
          }</td></tr>`,
    )
    .join("");
  const stages = snapshot.stages.map((s) => `<p>${escapeHtml(s.title)}: ${formatAmount(s.amount)} ₽</p>`).join("");
  return [
    `<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>${title || "КП"}</title>`,
    STYLE,
    "</head><body>",
    logo?.startsWith("data:image/") ? `<img alt="" src="${escapeHtml(logo)}" style="max-height:64px" />` : "",
    `<h1>${title || "Коммерческое предложение"}</h1>`,
    `<p>${escapeHtml(snapshot.object_name)}</p>`,
    `${TABLE_HEAD}${rows}</tbody></table>`,
    stages,
    `<p>Итого: ${formatAmount(snapshot.total)} ₽</p>`,
    "</body></html>",
  ].join("\n");
}

/** Prints the page from a window of its own, titled for the file name of a saved PDF. */
export function printProposal(html: string, title: string): void {
  const w = window.open("", "_blank");
  if (!w) throw new Error(noPrintWindowText);
  w.document.open();
  w.document.write(html);
  w.document.close();
  w.document.title = printTitle(title);
  w.focus();
  void printOpenedWindow(w);
}

/** A command failure as the panel words it: without a leading "Error:". */
export function failureText(error: unknown, fallback = ""): string {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  return text.replace(/^Error:\s*/, "") || fallback;
}

export interface ProposalDecision {
  status?: unknown;
  name?: unknown;
}

const statusWords: Record<string, string> = { approved: "согласовано", rejected: "отклонено" };

/** The decision line, or null when the poll gave no decision object. */
export function decisionText(reply: PollReply | null): string | null {
  const decision = reply?.decision;
  if (!isObject(decision)) return null;
  const { status, name } = decision as ProposalDecision;
  const word = typeof status === "string" ? (statusWords[status] ?? status) : status == null ? "" : String(status);
  const who = typeof name === "string" && name !== "" ? ` (${name})` : "";
  return `Решение заказчика: ${word}${who}`;
}

/** One text per comment of the poll reply; empty when there are none. */
export function commentTexts(reply: PollReply | null): string[] {
  const comments = reply?.comments;
  if (!Array.isArray(comments)) return [];
  return comments.map((c) => {
    const comment = isObject(c) ? c : {};
    const name = typeof comment.name === "string" && comment.name !== "" ? comment.name : "Гость";
    const contact = typeof comment.contact === "string" && comment.contact !== "" ? ` (${comment.contact})` : "";
    const body = typeof comment.body === "string" ? comment.body : "";
    return `${name}${contact}: ${body}`;
  });
}
