import { describe, expect, it } from "vitest";
import {
  appendLineReference,
  appendOperator,
  appendWalls,
  displayLineReferences,
  flattenFormula,
  formulaChipText,
  parseLineFormula,
  referencedLineIds,
  type LineFormulaNode,
} from "./lineFormula";

// A compact reading of a tree, so the grouping and the unary rule show at a glance.
function show(node: LineFormulaNode): string {
  switch (node.kind) {
    case "num":
      return String(node.value);
    case "var":
      return node.name;
    case "line":
      return `#${node.id}.${node.field}`;
    case "op":
      return `(${show(node.left)} ${node.op} ${show(node.right)})`;
  }
}

function parsed(text: string): string {
  const result = parseLineFormula(text);
  if (!result.ok) throw new Error(`no parse: ${result.error}`);
  return show(result.node);
}

describe("parseLineFormula", () => {
  // Precedence: unary minus over * and /, which bind over + and -; all grouped from the left.
  it.each([
    ["стены * 1.05", "(стены * 1.05)"],
    ["1 - 2 - 3", "((1 - 2) - 3)"],
    ["8 / 4 / 2", "((8 / 4) / 2)"],
    ["1 + 2 * 3", "(1 + (2 * 3))"],
    ["(1 + 2) * 3", "((1 + 2) * 3)"],
    ["-2 * 3", "((-1 * 2) * 3)"],
    ["2 * -3", "(2 * (-1 * 3))"],
    ["--2", "(-1 * (-1 * 2))"],
    ["+ +x", "x"],
    ["  \t1\n+\u00a02  ", "(1 + 2)"],
    ["line:12.qty + line:7.price", "(#12.qty + #7.price)"],
    ["line:007.qty", "#7.qty"],
    ["_a1 * Ёж_2 * x٣", "((_a1 * Ёж_2) * x٣)"],
    ["L*W", "(L * W)"],
    ["0.5", "0.5"],
    // A comma between digits is the decimal comma.
    ["стены * 1,05", "(стены * 1.05)"],
    ["(работы + доп) * 0,1", "((работы + доп) * 0.1)"],
    ["12,5 / 2,50", "(12.5 / 2.5)"],
    ["line", "line"],
  ])("reads %j as %s", (text, tree) => {
    expect(parsed(text)).toBe(tree);
  });

  it.each([
    ["", "пустая формула"],
    ["   ", "пустая формула"],
    ["1.", "лишние символы"],
    ["2 3", "лишние символы"],
    ["стены 2", "лишние символы"],
    ["line:3.qtyx", "лишние символы"],
    ["1 +", "ожидалось значение"],
    ["-", "ожидалось значение"],
    ["(1 + 2", "нет закрывающей скобки"],
    ["((1)", "нет закрывающей скобки"],
    [".5", "число"],
    ["line:3.total", "ссылка: line:<id>.qty|price"],
    ["line:.qty", "ссылка: line:<id>.qty|price"],
    ["line:3", "ссылка: line:<id>.qty|price"],
    ["Line:3.qty", "лишние символы"],
    ["2 ^ 3", "лишние символы"],
    ["#", "непонятный токен"],
    [")", "непонятный токен"],
    ["1 + .", "непонятный токен"],
  ])("refuses %j with %j", (text, error) => {
    expect(parseLineFormula(text)).toEqual({ ok: false, error });
  });

  // A comma that is not a decimal comma is told, by its place in the text as typed (blanks
  // before the formula count) and by the text that leads up to it.
  it.each([
    ["стены * 1,05,", "Запятая на 13-м знаке не читается: «стены * 1,05,»."],
    ["  стены * ,05", "Запятая на 11-м знаке не читается: «  стены * ,»."],
    ["1, 05", "Запятая на 2-м знаке не читается: «1,»."],
    ["1.5,3", "Запятая на 4-м знаке не читается: «1.5,»."],
    ["(стены, 2) * 3", "Запятая на 7-м знаке не читается: «(стены,»."],
    ["line:12.qty + материалы * 1,5,3", "Запятая на 30-м знаке не читается: «… материалы * 1,5,»."],
  ])("tells of the comma in %j", (text, told) => {
    expect(parseLineFormula(text)).toEqual({
      ok: false,
      error: `${told} Запятая ставится только между цифрами числа (0,1).`,
      tell: true,
    });
  });

  it("fails cleanly on brackets nested deeper than the stack", () => {
    const deep = "(".repeat(200_000) + "1" + ")".repeat(200_000);
    expect(parseLineFormula(deep)).toEqual({ ok: false, error: "ошибка разбора" });
  });
});

describe("tree walks", () => {
  const node = (text: string) => {
    const r = parseLineFormula(text);
    if (!r.ok) throw new Error(r.error);
    return r.node;
  };

  it("lists references left to right with repetitions, prices included", () => {
    expect(referencedLineIds(node("line:3.qty * (line:1.price + line:3.qty) - 2"))).toEqual([3, 1, 3]);
  });

  it("flattens a long sum without running out of stack", () => {
    const text = Array.from({ length: 50_000 }, (_, i) => `line:${i}.qty`).join(" + ");
    expect(referencedLineIds(node(text))).toHaveLength(50_000);
  });

  it("gives chips in reading order, without brackets, references by row", () => {
    const rows = new Map([[5, 2]]);
    const chips = flattenFormula(node("-(стены + line:5.qty) / line:999.price")).map((n) => formulaChipText(n, rows));
    expect(chips).toEqual(["-1", "*", "стены", "+", "строка2.колво", "/", "строка999.цена"]);
  });
});

describe("displayLineReferences", () => {
  const rows = new Map([
    [10, 1],
    [20, 2],
  ]);
  it.each([
    ["line:10.qty", "строка1.колво"],
    ["line:20.price * line:10.qty", "строка2.цена * строка1.колво"],
    // A line that is gone shows its id where the row number would stand.
    ["line:999.qty", "строка999.колво"],
    ["line:2.price + line:10.qty", "строка2.цена + строка1.колво"],
    ["xline:10.qty", "xline:10.qty"],
    ["стены * 1.05", "стены * 1.05"],
  ])("shows %j as %j", (text, shown) => {
    expect(displayLineReferences(text, rows)).toBe(shown);
  });
});

describe("formula bar edits", () => {
  it.each([
    [appendOperator("", "+"), "+ "],
    [appendOperator(" стены ", "/"), "стены / "],
    [appendWalls(""), "стены"],
    [appendWalls("2 "), "2 * стены"],
    [appendLineReference("  ", 4), "line:4.qty"],
    [appendLineReference("стены", 4), "стены * line:4.qty"],
  ])("gives %j", (result, expected) => {
    expect(result).toBe(expected);
  });
});
