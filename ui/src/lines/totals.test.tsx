import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EstimateFooter } from "../api/types";
import totalsCases from "../../../tests/fixtures/totals_cases.json";
import { testFooter } from "../test/estimates";
import { installFakeHost } from "../test/fakeHost";
import type { EditorLine } from "./lineModel";
import {
  computeEditorTotals,
  formatAmount,
  formatDateTime,
  markupFormulaForDisplay,
  parseExtras,
  replaceWholeWord,
  writeExtras,
} from "./totals";
import { useMarkup } from "./useMarkup";

interface TotalsCase {
  case: string;
  lines: EditorLine[];
  footer: EstimateFooter;
  vars: Record<string, number> | null;
  totals: Record<string, number>;
}

const cases = totalsCases as unknown as TotalsCase[];

describe("totals agree with the native ones", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // The same table runs against compute_totals (tests/model/shared_cases_test.cpp). The markup is
  // evaluated natively: here the variables sent must be the native ones, and its reply counts.
  it.each(cases.map((c) => [c.case, c] as const))("%s", async (_, c) => {
    const host = installFakeHost({ evaluate_formula_cmd: () => c.totals.markup });
    const { result } = renderHook(() => useMarkup(c.lines, c.footer));
    await act(() => vi.advanceTimersByTimeAsync(300));
    const sent = host.callsOf("evaluate_formula_cmd");
    if (c.vars) {
      expect(sent).toHaveLength(1);
      expect(sent[0]!.vars).toEqual(c.vars);
      expect(Object.keys(sent[0]!.vars as object)).toEqual([
        "works",
        "materials",
        "delivery",
        "equipment",
        "advance",
        "extras",
      ]);
    } else {
      expect(sent).toHaveLength(0);
    }
    const t = result.current.totals;
    const want = c.totals;
    expect([t.works, t.materials, t.equipment, t.delivery, t.extras, t.markup, t.grand, t.balance]).toEqual([
      want.works,
      want.materials,
      want.equipment,
      want.delivery,
      want.extras,
      want.markup,
      want.total,
      want.remaining,
    ]);
  });
});

describe("extras", () => {
  it.each([
    ["missing", null, []],
    ["blank", "  ", []],
    ["not JSON", "{", []],
    ["not an array", '{"id":"a"}', []],
    [
      "lenient: bad elements skipped, bad amounts 0, enabled false only when exactly false",
      '[5,{"label":"без id","amount":3},{"id":"a","label":"A","amount":"5"},{"id":"b","label":"B","amount":2,"enabled":0}]',
      [
        { id: "a", label: "A", amount: 0, enabled: true },
        { id: "b", label: "B", amount: 2, enabled: true },
      ],
    ],
  ])("parseExtras: %s", (_, text, rows) => {
    expect(parseExtras(text)).toEqual(rows);
  });

  it("writeExtras writes the four keys in order, and null for no rows", () => {
    expect(writeExtras([])).toBeNull();
    expect(writeExtras([{ enabled: false, amount: 1, label: "L", id: "i" }])).toBe(
      '[{"id":"i","label":"L","amount":1,"enabled":false}]',
    );
  });

  it("a category counts by its trimmed word; anything else counts as work", () => {
    const amount = (category: string | null | undefined) =>
      ({ line_type: "fixed", name: "x", fixed_total: 1, category }) as EditorLine;
    const lines = [
      "material",
      " material ",
      "equipment",
      "\tequipment",
      "work",
      "",
      null,
      undefined,
      "Material",
      "техника",
    ];
    expect(computeEditorTotals(lines.map(amount), testFooter(1))).toMatchObject({
      works: 6,
      materials: 2,
      equipment: 2,
    });
  });

  it("a malformed list counts no extras and an unnamed line still counts", () => {
    const footer = testFooter(1, { extras_json: "[oops" });
    const totals = computeEditorTotals(
      [{ line_type: "full", name: "", quantity: 2, unit_price: 3, category: "work" } as EditorLine],
      footer,
    );
    expect(totals).toMatchObject({ works: 6, extras: 0, grand: 6 });
  });
});

describe("texts", () => {
  it.each([
    [1234567.891, "1 234 567,89"],
    [5, "5"],
    [-0.5, "-0,5"],
    [5625, "5 625"],
  ])("formatAmount(%d) is %j", (n, text) => {
    expect(formatAmount(n)).toBe(text);
  });

  it("formatDateTime shows day, month, year, hour and minute; an unreadable stamp as it is", () => {
    expect(formatDateTime("2026-03-04T05:06:07Z")).toMatch(/^\d\d\.\d\d\.2026, \d\d:\d\d$/);
    expect(formatDateTime("вчера")).toBe("вчера");
  });

  it.each([
    ["works * 0.1", "работы * 0.1"],
    ["WORKS+Materials", "работы+материалы"],
    ["worksheet + works2 + my_works", "worksheet + works2 + my_works"],
    ["(extras + advance) / equipment - delivery", "(доп + аванс) / техника - доставка"],
  ])("markupFormulaForDisplay %j", (formula, shown) => {
    expect(markupFormulaForDisplay(formula)).toBe(shown);
  });

  it("replaceWholeWord treats Cyrillic letters and digits as parts of a word", () => {
    expect(replaceWholeWord("доп+допы+доп1+ДОП", "доп", "X")).toBe("X+допы+доп1+X");
  });
});

describe("useMarkup", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const footer = (formula: string | null): EstimateFooter => testFooter(1, { markup_formula: formula });

  it("waits 300 ms, counts only the latest reply, shows an error as 0 markup and a null reply as 0", async () => {
    let answer: (v: unknown) => void = () => undefined;
    const replies: Array<(v: unknown) => void> = [];
    installFakeHost({
      evaluate_formula_cmd: ({ expr }) =>
        expr === "bad" ? Promise.reject("Неизвестная переменная") : new Promise((r) => replies.push((answer = r))),
    });
    const { result, rerender } = renderHook(({ f }) => useMarkup([], footer(f)), {
      initialProps: { f: "1 + 1" as string | null },
    });
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(replies).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    rerender({ f: "2 + 2" });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(replies).toHaveLength(2);
    await act(async () => answer(4));
    await act(async () => replies[0](2));
    expect(result.current.totals.markup).toBe(4);
    rerender({ f: "1/0" });
    await act(() => vi.advanceTimersByTimeAsync(300));
    await act(async () => answer(null));
    expect(result.current.totals).toMatchObject({ markup: 0, grand: 0 });
    rerender({ f: "bad" });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(result.current).toMatchObject({ markupError: "Неизвестная переменная", totals: { markup: 0 } });
    rerender({ f: "   " });
    expect(result.current.markupError).toBe("");
  });

  it("gives the totals computeEditorTotals gives with the markup it received", async () => {
    installFakeHost({ evaluate_formula_cmd: () => 12.5 });
    const lines = [
      { line_type: "full", name: "a", quantity: 3, unit_price: 0.1, category: "material" },
      { line_type: "fixed", name: "b", fixed_total: 0.2, category: " equipment" },
      { line_type: "full", name: "", quantity: 7, unit_price: 0.3 },
    ] as EditorLine[];
    const withAdvance = testFooter(1, {
      markup_formula: "works * 2",
      show_advance: true,
      advance: 0.7,
      show_delivery: true,
      delivery: 0.1,
      extras_json: '[{"id":"x","label":"X","amount":0.3,"enabled":true}]',
    });
    const { result } = renderHook(() => useMarkup(lines, withAdvance));
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(result.current.totals).toEqual(computeEditorTotals(lines, withAdvance, 12.5));
  });
});
