import { describe, expect, it } from "vitest";
import type { EstimateLine } from "../api/types";
import { testLine } from "../test/estimates";
import {
  evaluateFormulaNode,
  findFormulaCycles,
  formulaEnvironment,
  recalculateLineFormulas,
  roundFormulaResult,
} from "./recalculate";
import { calculatorVariables, parseCalcParams } from "./calcParams";
import { parseLineFormula, referencedLineIds } from "./lineFormula";
import exchangeFormulas from "../../../tests/fixtures/exchange_formulas.json";

function line(
  id: number | null,
  formula: string | null,
  quantity: number | null = 1,
  extra: Partial<EstimateLine> = {},
): EstimateLine {
  return testLine({ id, name: `line ${id}`, quantity, formula, ...extra });
}

const room = JSON.stringify({ room: { L: 4, W: 3, H: 2.5, doors: [{ w: 0.8, h: 2, count: 1 }] } });

/** The quantity one formula gives on a line of its own. */
function single(formula: string, calc: string | null = room, quantity: number | null = 7): number | null {
  return recalculateLineFormulas([line(1, formula, quantity)], calc)[0].quantity;
}

describe("formula results", () => {
  it.each([
    ["стены * 1.05", 35.07],
    ["стены * 1,05", 35.07],
    ["стены", 33.4],
    ["периметр + пол + потолок", 38],
    ["L * W * H", 30],
    ["0.1 + 0.2", 0.3],
    ["1 / 3", 0.333333333333333],
    ["10 / 0", 0],
    ["0 / 0", 0],
    ["10 / (2 - 2) + 3", 3],
    ["-2 * 3", -6],
    ["2 * -3", -6],
    ["-0 * 5", 0],
    ["line:999.qty + line:999.price + 4", 4],
    ["1e308", 7], // "e308" is left over: no parse, quantity kept
  ])("%s gives %d", (formula, quantity) => {
    expect(single(formula)).toBe(quantity);
  });

  it("gives 0 for a result that is not finite", () => {
    const big = "9".repeat(300);
    expect(single(`${big} * ${big}`)).toBe(0);
  });

  // A name no calculator gives cannot say what was meant: the quantity typed stays, rather than
  // becoming 0. Calculator names whose calculator is empty still read 0 (below).
  it.each([
    ["(1 + 2", 7],
    ["стены * 1,05,", 7],
    ["стены ^ 2", 7],
    ["неизвестно * 2", 7],
    ["строка1 * 0,15", 7],
    ["стенны * 1,05", 7],
    ["constructor + toString + __proto__ + hasOwnProperty", 7],
  ])("keeps the quantity when %s does not parse or names nothing", (formula, quantity) => {
    expect(single(formula)).toBe(quantity);
  });

  it("gives an unparsable formula on a line without quantity the quantity 0", () => {
    expect(single("(", room, null)).toBe(0);
  });

  it("reads calculator names as 0 without their part", () => {
    expect(single("L * W + 1", JSON.stringify({ strip: { length: 1, width: 1, height: 1 } }))).toBe(1);
    expect(single("стены + 1", "not json")).toBe(1);
  });
});

describe("references between lines", () => {
  it("uses the newly computed quantity of a line it refers to, whatever their order", () => {
    const lines = [line(1, "line:2.qty * 2", 0), line(2, "line:3.qty + 1", 0), line(3, "стены * 1.05", 0)];
    expect(recalculateLineFormulas(lines, room).map((l) => l.quantity)).toEqual([72.14, 36.07, 35.07]);
  });

  it("reads a price as it stands, without computing the line first", () => {
    const lines = [line(1, "line:2.price * line:2.qty", 0), line(2, null, 3, { unit_price: 250 })];
    expect(recalculateLineFormulas(lines, null)[0].quantity).toBe(750);
  });

  it("gives lines on or leading into a cycle 0 and leaves what they refer to alone", () => {
    const lines = [
      line(1, "line:1.qty + 1", 5), // itself
      line(2, "line:3.qty", 5), // 2 <-> 3
      line(3, "line:2.qty", 5),
      line(4, "line:2.qty + line:6.qty", 5), // leads into the cycle
      line(5, "line:4.price", 5), // leads in through a price
      line(6, "2", 5), // referred to by a marked line
      line(7, "line:8.price", 5), // 7 <-> 8 through prices only
      line(8, "line:7.price", 5),
      line(9, "line:6.qty + 1", 5),
    ];
    expect(findFormulaCycles(lines).sort()).toEqual([1, 2, 3, 4, 5, 7, 8]);
    expect(recalculateLineFormulas(lines, null).map((l) => l.quantity)).toEqual([0, 0, 0, 0, 0, 2, 0, 0, 3]);
  });

  it("does not count references to ids no line has, or lines without id", () => {
    const lines = [line(1, "line:42.qty + 1"), line(null, "line:1.qty * 3", 9)];
    expect(findFormulaCycles(lines)).toEqual([]);
    const result = recalculateLineFormulas(lines, null);
    expect(result.map((l) => l.quantity)).toEqual([1, 9]);
  });

  it("marks exactly the lines from which a chain of references reaches a cycle, on random graphs", () => {
    // A small deterministic generator, so a failure names the same graph every run.
    let seed = 12345;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    for (let round = 0; round < 200; round++) {
      const n = 1 + Math.floor(next() * 8);
      const targets = Array.from({ length: n }, () =>
        Array.from({ length: Math.floor(next() * 3) }, () => 1 + Math.floor(next() * (n + 1))),
      );
      const lines = targets.map((t, i) =>
        line(i + 1, t.length ? t.map((id) => `line:${id}.${next() < 0.5 ? "qty" : "price"}`).join(" + ") : null),
      );
      // Reaches a cycle: some line reachable from it (itself included) reaches itself again.
      const reach = (from: number) => {
        const seen = new Set<number>();
        const todo = [...(targets[from - 1] ?? [])];
        while (todo.length) {
          const id = todo.pop()!;
          if (id > n || seen.has(id)) continue;
          seen.add(id);
          todo.push(...targets[id - 1]);
        }
        return seen;
      };
      const expected = lines.map((l) => l.id!).filter((id) => [id, ...reach(id)].some((k) => reach(k).has(k)));
      expect(findFormulaCycles(lines), JSON.stringify(targets)).toEqual(expected);
    }
  });

  it("walks a chain of 10,000 lines without overflowing the stack", () => {
    const n = 10_000;
    // Each line refers to the next one, so the first needs the whole chain computed first.
    const lines = Array.from({ length: n }, (_, i) => line(i + 1, i + 1 < n ? `line:${i + 2}.qty + 1` : "1", 0));
    expect(findFormulaCycles(lines)).toEqual([]);
    expect(recalculateLineFormulas(lines, null)[0].quantity).toBe(n);
    lines[n - 1] = line(n, "line:1.qty", 0);
    expect(findFormulaCycles(lines)).toHaveLength(n);
  });
});

describe("recalculateLineFormulas leaves other lines as they were", () => {
  it("hands back unchanged lines as the same objects and changes only the quantity", () => {
    const plain = line(1, null, 3);
    const blank = line(2, "   ", 4);
    const unsaved = line(null, "5", 6);
    const same = line(3, "2 + 2", 4);
    const changed = line(4, "стены", 1, { line_type: "fixed", fixed_total: 100 });
    const result = recalculateLineFormulas([plain, blank, unsaved, same, changed], room);
    expect(result.slice(0, 4)).toEqual([plain, blank, unsaved, same]);
    result.slice(0, 4).forEach((l, i) => expect(l).toBe([plain, blank, unsaved, same][i]));
    expect(result[4]).toEqual({ ...changed, quantity: 33.4 });
    expect(changed.quantity).toBe(1);
  });
});

// A long estimate is recalculated over its formula lines and the lines they name only. The
// quantities must be those the rules give over the whole list, worked out here line by line:
// duplicate ids (the first line counts), cycles, formulas that do not parse, references to no line.
function wholeListQuantities(lines: EstimateLine[], calc: string | null): (number | null)[] {
  const variables = calculatorVariables(parseCalcParams(calc));
  const marked = new Set(findFormulaCycles(lines));
  const first = new Map<number, EstimateLine>();
  for (const l of lines) if (l.id != null && !first.has(l.id)) first.set(l.id, l);
  const done = new Map<number, number>();
  const quantityOf = (id: number): number => {
    const known = done.get(id);
    if (known !== undefined) return known;
    const l = first.get(id)!;
    const parsed = parseLineFormula(l.formula ?? "");
    let quantity = l.quantity ?? 0;
    if (l.formula?.trim() && parsed.ok) {
      const quantities = new Map<number, number>();
      const prices = new Map<number, number>();
      for (const ref of referencedLineIds(parsed.node)) {
        if (!first.has(ref)) continue;
        quantities.set(ref, quantityOf(ref));
        prices.set(ref, first.get(ref)!.unit_price ?? 0);
      }
      const env = formulaEnvironment(l, variables, quantities, prices);
      quantity = roundFormulaResult(evaluateFormulaNode(parsed.node, env));
    }
    done.set(id, quantity);
    return quantity;
  };
  return lines.map((l) => (l.id == null || !l.formula?.trim() ? l.quantity : marked.has(l.id) ? 0 : quantityOf(l.id)));
}

describe("recalculateLineFormulas reads only the lines formulas need", () => {
  it("gives the quantities the rules give over the whole list", () => {
    let seed = 7;
    // mulberry32: a small seeded generator, so a failure repeats.
    const random = (n: number) => {
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
    };
    const formulas = [
      null,
      "",
      "  ",
      "2 * 3",
      "(1 +",
      "стены / 2",
      "line:K.qty",
      "line:K.price + 1",
      "line:K.qty * line:K.qty",
      "line:K.qty + line:K.price - line:K.qty",
    ];
    for (let round = 0; round < 300; round++) {
      const count = 1 + random(40);
      const lines = Array.from({ length: count }, () => {
        const id = random(8) === 0 ? null : 1 + random(count + 5);
        const formula = formulas[random(formulas.length)]?.replace(/K/g, () => String(1 + random(count + 8))) ?? null;
        return line(id, random(3) === 0 ? formula : null, random(5) === 0 ? null : random(50), {
          unit_price: random(9),
        });
      });
      expect(
        recalculateLineFormulas(lines, room).map((l) => l.quantity),
        JSON.stringify(lines),
      ).toEqual(wholeListQuantities(lines, room));
    }
  });
});

describe("formulaEnvironment and evaluateFormulaNode", () => {
  it("holds the variables and both fields of every referenced line", () => {
    const vars = calculatorVariables(parseCalcParams(JSON.stringify({ electric: { sockets: 2, lamps: 1, cable: 0 } })));
    const env = formulaEnvironment(
      { formula: "точки * line:3.qty + line:4.price" },
      vars,
      new Map([[3, 5]]),
      new Map([[4, 7]]),
    );
    expect(Object.fromEntries(env)).toEqual({
      точки: 3,
      кабель: 0,
      "line:3.qty": 5,
      "line:3.price": 0,
      "line:4.qty": 0,
      "line:4.price": 7,
    });
    const parsed = parseLineFormula("точки * line:3.qty + line:4.price");
    if (!parsed.ok) throw new Error(parsed.error);
    expect(evaluateFormulaNode(parsed.node, env)).toBe(22);
  });
});

// The lines the native exchange-file import makes of another installation's rows (the native
// tests check the import against the same table). An imported estimate has no calculator
// values; recalculated after any edit, every quantity stays as the file had it.
describe("an imported exchange file", () => {
  it("keeps every quantity when recalculated without calculator values", () => {
    const imported = exchangeFormulas.imported.map((l) =>
      line(l.id, l.formula, l.quantity, { unit_price: l.unit_price }),
    );
    const recalculated = recalculateLineFormulas(imported, null);
    expect(recalculated.map((l) => l.quantity)).toEqual(exchangeFormulas.imported.map((l) => l.quantity));
  });

  it("would lose quantities if the rows came in unchanged", () => {
    const rows = exchangeFormulas.rows.map((r) => line(r.id, r.formula, r.quantity, { unit_price: r.unit_price }));
    const recalculated = recalculateLineFormulas(rows, null);
    expect(recalculated.map((l) => l.quantity)).not.toEqual(rows.map((l) => l.quantity));
  });
});
