import { describe, expect, it } from "vitest";
import type { LineType } from "../api/types";
import { testCatalogItem } from "../test/estimates";
import { countText, shownItems, type CategoryFilter, type TypeFilter } from "./catalogView";

const item = (name: string, line_type: LineType, category: string) =>
  testCatalogItem({ name, default_price: 1, line_type, category });

const items = [
  item("Штукатурка", "full", "work"),
  item("Выезд", "fixed", "work"),
  item("Цемент", "full", "material"),
  item("Кран", "fixed", "equipment"),
  item("Разметка", "quantity_only", "work"),
  // Kinds no filter names show only under "all".
  item("Старая", "section", "other"),
];

describe("shownItems", () => {
  it.each<[TypeFilter, CategoryFilter, string[]]>([
    ["all", "all", ["Штукатурка", "Выезд", "Цемент", "Кран", "Разметка", "Старая"]],
    ["fixed", "all", ["Выезд", "Кран"]],
    ["all", "work", ["Штукатурка", "Выезд", "Разметка"]],
    ["fixed", "work", ["Выезд"]],
    ["quantity_only", "material", []],
  ])("type %s, category %s shows %j", (type, category, names) => {
    expect(shownItems(items, type, category).map((i) => i.name)).toEqual(names);
  });
});

describe("countText", () => {
  it.each([
    [3, 50, "3 / 50 поз."],
    [50, 50, "50 поз."],
    [0, 0, "0 поз."],
  ])("%d of %d reads %j", (shown, loaded, text) => {
    expect(countText(shown, loaded)).toBe(text);
  });
});
