import { printOpenedWindow } from "../api/bridge";
import { printTitle } from "../exports/exports";
import type { Estimate, EstimateLine, PollReply } from "../api/types";
import { formatAmount, lineAmount } from "../estimate/totals";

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

export interface ProposalLineEntry {
  id: number;
  name: string;
  unit: string | null;
  quantity: number | null;
  unit_price: number | null;
  total: number;
}

export interface ProposalSnapshot {
  title: string;
  object_name: string;
  lines: ProposalLineEntry[];
  stages: { title: string; amount: number }[];
  total: number;
}

/** What the panel reads of the open estimate (the editor's lines may leave fields out). */
export interface ProposalEstimate {
  estimate: Pick<Estimate, "object_name" | "kp_json">;
  lines: readonly (Pick<EstimateLine, "line_type" | "name"> &
    Partial<Pick<EstimateLine, "id" | "unit" | "quantity" | "unit_price" | "fixed_total">>)[];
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

/** What goes to the customer: the saved, named lines with their sums, the stages and the total. */
export function buildProposalSnapshot(
  data: ProposalEstimate,
  { title, stages }: { title: string; stages: PaymentStage[] },
): ProposalSnapshot {
  const lines: ProposalLineEntry[] = [];
  for (const line of data.lines) {
    if (line.name.trim() === "" || line.id === null || line.id === undefined) continue;
    lines.push({
      id: line.id,
      name: line.name,
      unit: line.unit ?? null,
      quantity: line.quantity ?? null,
      unit_price: line.unit_price ?? null,
      total: lineAmount(line),
    });
  }
  return {
    title,
    object_name: data.estimate.object_name,
    lines,
    stages: stages.map((s) => ({ title: s.title, amount: s.amount })),
    total: lines.reduce((sum, l) => sum + l.total, 0),
  };
}

export function escapeHtml(text: string): string {
  return text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;").replaceAll('"', "&quot;");
}

const STYLE =
  "<style>body{font:15px/1.4 system-ui,sans-serif;color:#171717;padding:24px}table{border-collapse:collapse;width:100%}td,th{border-bottom:1px solid #e5e5e5;text-align:left;padding:6px 8px}</style>";
const TABLE_HEAD =
  "<table><thead><tr><th>Наименование</th><th>Ед.</th><th>Кол-во</th><th>Цена</th><th>Сумма</th></tr></thead><tbody>";

/** The proposal page: ten lines, every user text escaped. */
export function proposalHtml(snapshot: ProposalSnapshot, logo: string | null | undefined): string {
  const title = escapeHtml(snapshot.title);
  const rows = snapshot.lines
    .map(
      (l) =>
        `<tr><td>${escapeHtml(l.name)}</td><td>${escapeHtml(l.unit ?? "")}</td><td>${
          l.quantity === null ? "" : String(l.quantity)
        }</td><td>${l.unit_price === null ? "" : formatAmount(l.unit_price)}</td><td>${formatAmount(l.total)}</td></tr>`,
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
