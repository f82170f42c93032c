import { describe, expect, it } from "vitest";
import { columnsForMask, columnWidthStyle, defaultColumns, moveColumn, normalizeColumns } from "./columns";

const ids = (list: { id: string }[]) => list.map((c) => c.id);
const DEFAULT_IDS = ["num", "name", "sku", "cost", "unit", "qty", "price", "total", "type", "actions"];

describe("normalizeColumns", () => {
  it("gives fresh defaults for a missing or empty list", () => {
    expect(ids(normalizeColumns(undefined))).toEqual(DEFAULT_IDS);
    const a = normalizeColumns([]);
    a[0].title = "changed";
    expect(defaultColumns()[0].title).toBe("№");
  });

  it("replaces legacy titles and widths, drops unknown ids and appends the missing defaults", () => {
    const result = normalizeColumns([
      { id: "price", title: "Стоимость", visible: false, width: 104 },
      { id: "nope", title: "x" },
    ]);
    expect(result[0]).toEqual({ id: "price", title: "Цена", visible: false, width: 88 });
    expect(ids(result)).toEqual(["price", ...DEFAULT_IDS.filter((id) => id !== "price")]);
    expect(result.slice(1).every((c) => c.visible)).toBe(true);
  });

  it.each([
    [
      { id: "unit", title: "Ед.изм.", visible: true, width: 72 },
      { id: "unit", title: "Ед.", visible: true, width: 88 },
    ],
    [
      { id: "unit", title: "  ", visible: true, width: 120 },
      { id: "unit", title: "Ед.", visible: true, width: 120 },
    ],
    [
      { id: "qty", title: "Кол-во" },
      { id: "qty", title: "Кол-во", visible: false, width: 80 },
    ],
    [
      { id: "qty", visible: "yes", width: "88" },
      { id: "qty", title: "Объем", visible: true, width: 80 },
    ],
    [
      { id: "qty", visible: 0, width: null },
      { id: "qty", title: "Объем", visible: false, width: 80 },
    ],
    [
      { id: "name", visible: true, width: 300 },
      { id: "name", title: "Наименование", visible: true, width: 300 },
    ],
    [
      { id: "actions", visible: true, width: 52 },
      { id: "actions", title: "", visible: true, width: 44 },
    ],
  ])("reads %j as %j", (stored, column) => {
    expect(normalizeColumns([stored])[0]).toEqual(column);
  });

  it("keeps one column per id and skips entries that are not objects", () => {
    const result = normalizeColumns([null, 5, { id: "sku", visible: true }, { id: "sku", visible: false }]);
    expect(ids(result)).toEqual(["sku", ...DEFAULT_IDS.filter((id) => id !== "sku")]);
    expect(result[0].visible).toBe(true);
  });
});

describe("moveColumn", () => {
  const list = defaultColumns();
  it("swaps with the neighbour the distance away", () => {
    expect(ids(moveColumn(list, "sku", -1)).slice(0, 4)).toEqual(["num", "sku", "name", "cost"]);
    expect(ids(moveColumn(list, "num", 2)).slice(0, 3)).toEqual(["sku", "name", "num"]);
    expect(ids(list)).toEqual(DEFAULT_IDS);
  });
  it.each([
    ["num", -1],
    ["actions", 1],
    ["ghost", 1],
  ])("returns the same list for %s moved by %d", (id, delta) => {
    expect(moveColumn(list, id, delta)).toBe(list);
  });
});

describe("columnWidthStyle", () => {
  it.each([
    [{ id: "name", title: "", visible: true }, { minWidth: 160 }],
    [{ id: "name", title: "", visible: true, width: 240 }, { minWidth: 240 }],
    [
      { id: "qty", title: "", visible: true, width: 100 },
      { width: 100, minWidth: 100, maxWidth: 100 },
    ],
    [
      { id: "type", title: "", visible: true },
      { width: 96, minWidth: 96, maxWidth: 96 },
    ],
    [{ id: "other", title: "", visible: true }, undefined],
  ])("styles %j as %j", (column, style) => expect(columnWidthStyle(column)).toEqual(style));
});

describe("columnsForMask", () => {
  const mask = { skuCost: false, calculators: true, proposal: true, governmentEngine: false };
  it("hides the article and cost columns without the sku/cost layer only", () => {
    const list = defaultColumns();
    const hidden = columnsForMask(list, mask);
    expect(hidden.filter((c) => !c.visible).map((c) => c.id)).toEqual(["sku", "cost"]);
    expect(columnsForMask(list, { ...mask, skuCost: true })).toBe(list);
    expect(list.every((c) => c.visible)).toBe(true);
  });
});
