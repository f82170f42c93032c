// The language of line formulas: + - * / and brackets over numbers, calculator names and
// references to other lines ("line:<id>.qty", "line:<id>.price").
import { calculatorNames } from "./calcParams";

export type LineField = "qty" | "price";
export type FormulaOperator = "+" | "-" | "*" | "/";

export type LineFormulaNode =
  | { kind: "num"; value: number }
  | { kind: "var"; name: string }
  | { kind: "line"; id: number; field: LineField }
  | { kind: "op"; op: FormulaOperator; left: LineFormulaNode; right: LineFormulaNode };

/** A failure with `tell` set is one the formula bar shows under the formula (an unreadable comma). */
export type LineFormulaResult = { ok: true; node: LineFormulaNode } | { ok: false; error: string; tell?: boolean };

export const formulaOperators: readonly FormulaOperator[] = ["+", "-", "*", "/"];

class FormulaSyntaxError extends Error {}

/** A comma that is not between the digits of a number, at this offset of the trimmed text. */
class UnreadableComma extends Error {
  constructor(readonly at: number) {
    super("запятая");
  }
}

// The quotation ends at the comma, so it shows which comma is meant.
const QUOTED_BEFORE = 16;

/** The message for the comma at `at` (a UTF-16 offset) of the formula as the user typed it. */
export function unreadableCommaMessage(typed: string, at: number): string {
  const before = Array.from(typed.slice(0, at));
  const quoted = before.slice(-QUOTED_BEFORE).join("");
  const cut = before.length > QUOTED_BEFORE ? "…" : "";
  return (
    `Запятая на ${before.length + 1}-м знаке не читается: «${cut}${quoted},». ` +
    "Запятая ставится только между цифрами числа (0,1)."
  );
}

// Characters are looked at by code, and only characters beyond ASCII meet a regular expression
// (a name is matched whole by a sticky one), which keeps the formulas of a long estimate quick.
const whiteSpace = /\s/;
const nameRun = /[\p{L}_][\p{L}\p{Nd}_]*/uy;
const linePrefix = "line:";

const isAsciiDigit = (code: number) => code >= 48 && code <= 57;
const COMMA = 44;

export class LineFormulaParser {
  private pos = 0;

  constructor(private readonly text: string) {}

  parse(): LineFormulaNode {
    const node = this.expr();
    this.skip();
    if (this.pos < this.text.length) {
      if (this.code() === COMMA) throw new UnreadableComma(this.pos);
      this.fail("лишние символы");
    }
    return node;
  }

  expr(): LineFormulaNode {
    let left = this.term();
    for (;;) {
      this.skip();
      const code = this.code();
      if (code !== 43 /* + */ && code !== 45 /* - */) return left;
      this.pos += 1;
      left = { kind: "op", op: code === 43 ? "+" : "-", left, right: this.term() };
    }
  }

  term(): LineFormulaNode {
    let left = this.unary();
    for (;;) {
      this.skip();
      const code = this.code();
      if (code !== 42 /* * */ && code !== 47 /* / */) return left;
      this.pos += 1;
      left = { kind: "op", op: code === 42 ? "*" : "/", left, right: this.unary() };
    }
  }

  unary(): LineFormulaNode {
    this.skip();
    const code = this.code();
    if (code === 45 /* - */) {
      this.pos += 1;
      return { kind: "op", op: "*", left: { kind: "num", value: -1 }, right: this.unary() };
    }
    if (code === 43 /* + */) {
      this.pos += 1;
      return this.unary();
    }
    return this.atom();
  }

  atom(): LineFormulaNode {
    this.skip();
    if (this.pos >= this.text.length) this.fail("ожидалось значение");
    const code = this.code();
    if (code === 40 /* ( */) {
      this.pos += 1;
      const inner = this.expr();
      this.skip();
      if (this.code() === COMMA) throw new UnreadableComma(this.pos);
      if (this.peek() !== ")") this.fail("нет закрывающей скобки");
      this.pos += 1;
      return inner;
    }
    if (this.text.startsWith(linePrefix, this.pos)) return this.lineReference();
    nameRun.lastIndex = this.pos;
    if (nameRun.test(this.text)) return this.name(nameRun.lastIndex);
    if (isAsciiDigit(code) || (code === 46 /* . */ && isAsciiDigit(this.code(1)))) return this.number();
    if (code === COMMA) throw new UnreadableComma(this.pos);
    return this.fail("непонятный токен");
  }

  /** White space before a token. */
  skip(): void {
    for (;;) {
      const code = this.code();
      if (code === 32 || (code >= 9 && code <= 13) || (code >= 128 && whiteSpace.test(this.text[this.pos])))
        this.pos += 1;
      else return;
    }
  }

  /** The next character (a whole code point), or "" at the end. */
  peek(): string {
    const code = this.text.codePointAt(this.pos);
    if (code === undefined) return "";
    return code < 0x10000 ? this.text[this.pos] : String.fromCodePoint(code);
  }

  fail(message?: string): never {
    throw new FormulaSyntaxError(message);
  }

  private code(ahead = 0): number {
    return this.text.charCodeAt(this.pos + ahead);
  }

  private digits(): number {
    const start = this.pos;
    while (isAsciiDigit(this.code())) this.pos += 1;
    return this.pos - start;
  }

  private lineReference(): LineFormulaNode {
    this.pos += linePrefix.length;
    const start = this.pos;
    if (this.digits() > 0 && this.code() === 46 /* . */) {
      const id = Number(this.text.slice(start, this.pos));
      for (const field of ["qty", "price"] as const) {
        if (this.text.startsWith(field, this.pos + 1)) {
          this.pos += 1 + field.length;
          return { kind: "line", id, field };
        }
      }
    }
    return this.fail("ссылка: line:<id>.qty|price");
  }

  private name(end: number): LineFormulaNode {
    const name = this.text.slice(this.pos, end);
    this.pos = end;
    return { kind: "var", name };
  }

  /** Digits, then a point or a decimal comma and digits. */
  private number(): LineFormulaNode {
    const start = this.pos;
    if (this.digits() === 0) this.fail("число");
    const separator = this.code();
    if ((separator === 46 /* . */ || separator === COMMA) && isAsciiDigit(this.code(1))) {
      this.pos += 1;
      this.digits();
    }
    const written = this.text.slice(start, this.pos);
    return { kind: "num", value: Number(separator === COMMA ? written.replace(",", ".") : written) };
  }
}

export function parseLineFormula(text: string): LineFormulaResult {
  const trimmed = text.trim();
  if (trimmed === "") return { ok: false, error: "пустая формула" };
  try {
    return { ok: true, node: new LineFormulaParser(trimmed).parse() };
  } catch (e) {
    if (e instanceof UnreadableComma) {
      const lead = text.length - text.trimStart().length;
      return { ok: false, error: unreadableCommaMessage(text, lead + e.at), tell: true };
    }
    // A bracket nesting too deep for the stack lands here as well.
    const message = e instanceof FormulaSyntaxError ? e.message : "";
    return { ok: false, error: message || "ошибка разбора" };
  }
}

/**
 * The first name of the tree that no calculator gives ("стенны", or "строка2" typed as the chips
 * show a reference), or null. Such a formula cannot say what was meant: it is taken as one that
 * does not parse, and the line keeps the quantity typed instead of reading the name as 0.
 */
export function unknownName(node: LineFormulaNode): string | null {
  for (const n of flattenFormula(node)) if (n.kind === "var" && !calculatorNames.has(n.name)) return n.name;
  return null;
}

/** What the formula bar tells of such a name, once no calculator name starts with it (typing on). */
export function unknownNameMessage(name: string): string | null {
  if ([...calculatorNames].some((known) => known.startsWith(name))) return null;
  if (/^строка\d+$/u.test(name)) return `«${name}» не читается: ссылку на строку ставит кнопка «${name}» под формулой.`;
  return `«${name}» не читается: в формуле есть только ${[...calculatorNames].join(", ")} и ссылки на строки.`;
}

export interface ParsedFormula {
  node: LineFormulaNode;
  references: readonly LineReferenceNode[];
}

// Every edit recalculates every line, so parsed formulas are kept by their text; they are never
// changed once built. The store is emptied whole when it grows past its bound.
const parsedByText = new Map<string, ParsedFormula | null>();
const parsedLimit = 50_000;

/** A formula's tree and its line references, or null when there is none or it does not parse. */
export function readFormula(formula: string | null | undefined): ParsedFormula | null {
  if (formula == null) return null;
  let parsed = parsedByText.get(formula);
  if (parsed === undefined) {
    const result = parseLineFormula(formula);
    parsed =
      result.ok && unknownName(result.node) === null
        ? { node: result.node, references: lineReferenceNodes(result.node) }
        : null;
    if (parsedByText.size >= parsedLimit) parsedByText.clear();
    parsedByText.set(formula, parsed);
  }
  return parsed;
}

/** The tree of a formula text, or null when there is none or it does not parse. */
export function parsedFormula(formula: string | null | undefined): LineFormulaNode | null {
  return readFormula(formula)?.node ?? null;
}

/** Every node in reading order: the left operand, the operation, the right operand. */
export function flattenFormula(node: LineFormulaNode): LineFormulaNode[] {
  const out: LineFormulaNode[] = [];
  const pending: LineFormulaNode[] = [];
  let current: LineFormulaNode | undefined = node;
  while (current || pending.length > 0) {
    while (current) {
      pending.push(current);
      current = current.kind === "op" ? current.left : undefined;
    }
    const next = pending.pop()!;
    out.push(next);
    current = next.kind === "op" ? next.right : undefined;
  }
  return out;
}

export type LineReferenceNode = Extract<LineFormulaNode, { kind: "line" }>;

/** The line references of a tree, left to right, repetitions kept. */
export function lineReferenceNodes(node: LineFormulaNode): LineReferenceNode[] {
  const out: LineReferenceNode[] = [];
  const pending = [node];
  while (pending.length > 0) {
    const n = pending.pop()!;
    if (n.kind === "op") pending.push(n.right, n.left);
    else if (n.kind === "line") out.push(n);
  }
  return out;
}

/** The ids of all line references, left to right, repetitions kept. */
export function referencedLineIds(node: LineFormulaNode): number[] {
  return lineReferenceNodes(node).map((n) => n.id);
}

export function lineReferenceText(id: number, field: LineField): string {
  return `${linePrefix}${id}.${field}`;
}

// "line:" right after a letter, digit or "_" belongs to a longer name and is no reference.
const referencePattern = /(?<![\p{L}\p{Nd}_])line:(\d+)\.(qty|price)/gu;

/**
 * References shown by row number ("строка3.колво", "строка3.цена"). A reference whose line is
 * gone shows its id in place of the row number; the formula bar marks such a chip as deleted.
 */
export function displayLineReferences(text: string, rowById: ReadonlyMap<number, number>): string {
  return text.replace(referencePattern, (_whole, digits: string, field: string) => {
    const row = rowById.get(Number(digits)) ?? digits;
    return `строка${row}.${field === "qty" ? "колво" : "цена"}`;
  });
}

export function formulaChipText(node: LineFormulaNode, rowById: ReadonlyMap<number, number>): string {
  switch (node.kind) {
    case "op":
      return node.op;
    case "num":
      return String(node.value);
    case "var":
      return node.name;
    case "line":
      return displayLineReferences(lineReferenceText(node.id, node.field), rowById);
  }
}

export function appendOperator(formula: string, op: FormulaOperator): string {
  const base = formula.trim();
  return base === "" ? `${op} ` : `${base} ${op} `;
}

export function appendWalls(formula: string): string {
  const base = formula.trim();
  return base === "" ? "стены" : `${base} * стены`;
}

export function appendLineReference(formula: string, id: number): string {
  const base = formula.trim();
  const reference = lineReferenceText(id, "qty");
  return base === "" ? reference : `${base} * ${reference}`;
}
