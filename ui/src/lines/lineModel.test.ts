import { describe, expect, it } from "vitest";
import type { CatalogItem, EstimateLine } from "../api/types";
import { testCatalogItem } from "../test/estimates";
import categoryCases from "../../../tests/fixtures/category_cases.json";
import {
  blankLine,
  catalogItemLinePatch,
  catalogItemToLine,
  guessCategory,
  lineMatchesCategory,
  lineToMemoryRecord,
  mergeSavedLines,
  linesToSave,
  moveLine,
  nextCategory,
  rewriteLineReferences,
  type EditorLine,
} from "./lineModel";

const item = (patch: Partial<CatalogItem>) =>
  testCatalogItem({ id: 4, name: "Позиция", unit: null, default_price: null, category: "", ...patch });

const line = (patch: Partial<EditorLine>): EditorLine => ({ ...blankLine(1, 0), ...patch });

describe("guessCategory", () => {
  // The same table runs against the native classifier (tests/model/shared_cases_test.cpp).
  it.each(categoryCases as [string, string][])("%j is %s, as on the native side", (name, category) => {
    expect(guessCategory(name)).toBe(category);
  });

  it("gives work for an empty name (the native classifier is never asked about one)", () => {
    expect(guessCategory("  ")).toBe("work");
  });
});

describe("catalogue items and lines", () => {
  it.each([
    [
      "fixed without price",
      item({ line_type: "fixed", unit: "м" }),
      { line_type: "fixed", unit: null, quantity: null, unit_price: null, fixed_total: 0 },
    ],
    [
      "quantity only",
      item({ line_type: "quantity_only", default_price: 9 }),
      { line_type: "quantity_only", unit: "шт", quantity: 1, unit_price: null, fixed_total: null },
    ],
    [
      "unknown type",
      item({ line_type: "odd" as CatalogItem["line_type"], default_price: 12, category: "material" }),
      { line_type: "full", unit: "шт", quantity: 1, unit_price: 12, fixed_total: null, category: "material" },
    ],
  ])("%s", (_, source, fields) => {
    const made = catalogItemToLine(source, 3, 7);
    expect(made).toMatchObject({ estimate_id: 3, sort_order: 7, catalog_item_id: 4, category: "work", ...fields });
    expect(made.id).toBeUndefined();
  });

  it("an edit of the linked item keeps the measured quantity", () => {
    const patch = catalogItemLinePatch(item({ default_price: 50 }), line({ quantity: 12.5, formula: "2*3" }));
    expect(patch).toMatchObject({ quantity: 12.5, unit_price: 50 });
    expect("formula" in patch).toBe(false);
  });

  // The dialog's save writes what the crew changed in the item: a price or unit left as it was
  // read leaves the line's own (a price agreed for this job is not the catalogue's default).
  it.each([
    ["nothing changed", {}, { unit: "м²", unit_price: 350 }],
    ["the price changed", { default_price: 600 }, { unit: "м²", unit_price: 600 }],
    ["the unit changed", { unit: "м" }, { unit: "м", unit_price: 350 }],
    ["the name changed", { name: "Штукатурка" }, { name: "Штукатурка", unit: "м²", unit_price: 350 }],
    ["the type changed", { line_type: "fixed" as const }, { quantity: null, unit: null, fixed_total: 550 }],
  ])("an item saved with %s from its dialog", (_, edit, expected) => {
    const read = item({ name: "Штукатурка стен", unit: "м2", default_price: 550, line_type: "full" });
    const ours = line({ name: "Штукатурка стен", unit: "м²", quantity: 45, unit_price: 350, catalog_item_id: 4 });
    expect(catalogItemLinePatch({ ...read, ...edit }, ours, read)).toMatchObject({
      quantity: 45 as number | null,
      ...expected,
    });
  });

  it("a fixed line keeps its sum when the item's price was left as read", () => {
    const read = item({ line_type: "fixed", default_price: 800 });
    const ours = line({ line_type: "fixed", fixed_total: 950, unit: null, quantity: null });
    expect(catalogItemLinePatch({ ...read, category: "material" }, ours, read)).toMatchObject({
      fixed_total: 950,
      category: "material",
    });
  });

  it.each([
    ["a section", line({ line_type: "section", name: "Раздел" }), null],
    ["a blank name", line({ name: "   " }), null],
    [
      "a fixed line",
      line({ line_type: "fixed", name: " Вывоз ", fixed_total: 800, unit: "шт" }),
      { name: "Вывоз", unit: null, price: 800, lineType: "fixed", category: "work" },
    ],
    [
      "no category",
      line({ name: "Кабель", category: "" as EstimateLine["category"], unit: null, unit_price: 5 }),
      { name: "Кабель", unit: "шт", price: 5, lineType: "full", category: "material" },
    ],
    [
      "empty unit stays",
      line({ line_type: "quantity_only", name: "Болт", unit: "" }),
      { name: "Болт", unit: "", price: null, lineType: "quantity_only", category: "work" },
    ],
  ])("memory record of %s", (_, source, record) => {
    expect(lineToMemoryRecord(source)).toEqual(record);
  });
});

describe("line lists", () => {
  const abc = ["a", "b", "c"].map((name, i) => line({ name, sort_order: i }));

  it.each([
    [0, 2, ["b", "c", "a"]],
    [2, 0, ["c", "a", "b"]],
    [1, 1, ["a", "b", "c"]],
    [0, 3, ["a", "b", "c"]],
    [-1, 0, ["a", "b", "c"]],
  ])("moveLine %i → %i", (from, to, names) => {
    const moved = moveLine(abc, from, to);
    expect(moved.map((l) => l.name)).toEqual(names);
    expect(moved.map((l) => l.sort_order)).toEqual([0, 1, 2]);
  });

  it("linesToSave drops unnamed lines, keeps sections and untrimmed names, renumbers", () => {
    const saved = linesToSave([line({ name: " A " }), line({ name: "" }), line({ name: "S", line_type: "section" })]);
    expect(saved.map((l) => [l.name, l.sort_order])).toEqual([
      [" A ", 0],
      ["S", 1],
    ]);
  });

  it("lineMatchesCategory keeps sections and unnamed lines under every filter", () => {
    const lines = [
      line({ name: "x", category: "material" }),
      line({ name: "y", category: "" as EstimateLine["category"] }),
      line({ name: "" }),
      line({ name: "s", line_type: "section" }),
    ];
    expect(lines.map((l) => lineMatchesCategory(l, "material"))).toEqual([true, false, true, true]);
    expect(lines.map((l) => lineMatchesCategory(l, "work"))).toEqual([false, true, true, true]);
    expect(nextCategory("equipment")).toBe("work");
    expect(nextCategory("odd")).toBe("material");
  });

  it.each([
    ["line:7.qty + line:7.price", "line:40.qty + line:40.price"],
    ["line:70.qty + line:7", "line:70.qty + line:7"],
    ["xline:7.qty + бline:7.qty + (line:7.qty)", "xline:7.qty + бline:7.qty + (line:40.qty)"],
    ["line:7.sum", "line:7.sum"],
  ])("rewriteLineReferences %j", (formula, rewritten) => {
    expect(rewriteLineReferences(formula, new Map([[7, 40]]))).toBe(rewritten);
  });
});

// A save's reply pairs with the live lines by key, however they were moved, deleted or added
// while the save was away; lines that were not sent (unnamed, new) keep what they had.
describe("mergeSavedLines", () => {
  const keyed = (key: string, name: string): EditorLine => ({ ...blankLine(1, 0), key, name });
  const sent = [keyed("a", "A"), keyed("b", "B"), keyed("c", "C")];
  const reply = sent.map((l, i) => ({ ...l, id: 10 + i }) as unknown as EstimateLine);
  it.each([
    ["as sent, with an unnamed line among them", ["a", "x", "b", "c"], [10, null, 11, 12]],
    ["two of them swapped", ["b", "a", "c"], [11, 10, 12]],
    ["one deleted and a new one at the top", ["n", "a", "c"], [null, 10, 12]],
    ["the last moved to the top", ["c", "a", "b"], [12, 10, 11]],
    ["none of them left", ["n"], [null]],
  ])("%s", (_, keys, ids) => {
    const live = keys.map((k) => sent.find((l) => l.key === k) ?? keyed(k, k === "x" ? "" : "Новая"));
    expect(mergeSavedLines(reply, sent, live, 1).map((l) => l.id ?? null)).toEqual(ids);
  });
});
