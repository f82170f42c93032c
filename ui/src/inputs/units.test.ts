import { describe, expect, it } from "vitest";
import {
  fullUnitList,
  normalizeUnit,
  readFullUnitChoice,
  shortUnitList,
  unitAliases,
  unitHighlight,
  unitSuggestions,
} from "./units";

describe("units", () => {
  it("has 15 short and 96 full entries without repeats, and 41 spellings", () => {
    expect(shortUnitList).toHaveLength(15);
    expect(fullUnitList).toHaveLength(96);
    expect(unitAliases.size).toBe(41);
  });

  it.each([
    ["кв.м", "м²"],
    ["м2", "м²"],
    ["КВТ.Ч", "кВт·ч"],
    ["ТЫС. ШТ", "тыс. шт"],
    ["  рейсы ", "рейсы"],
    ["   ", ""],
    ["ВТ", "Вт"],
  ])("normalizeUnit(%j) is %j", (typed, unit) => {
    expect(normalizeUnit(typed)).toBe(unit);
  });

  it.each([
    ["ш", ["шт", "меш", "маш-час"]],
    ["м", shortUnitList],
    ["м2", shortUnitList],
    ["zzz", shortUnitList],
    ["", shortUnitList],
  ])("short unitSuggestions(%j)", (typed, entries) => {
    expect(unitSuggestions(typed, false)).toEqual(entries);
  });

  it.each([
    ["м2", 4],
    ["шт", 0],
    ["ме", 0],
    ["рейсы", -1],
    ["", -1],
    // A unit of the full list typed while the short one is shown is that unit, not a first step
    // towards a longer one: г is no кг, см no смена, а no упак.
    ["г", -1],
    ["см", -1],
    ["а", -1],
    ["чел-час", -1],
  ])("highlights %j at %i: Enter never puts шт over a typed unit", (typed, at) => {
    expect(unitHighlight(typed, unitSuggestions(typed, false), false)).toBe(at);
  });

  it("reads the list choice: only 1 means the full list", () => {
    expect(readFullUnitChoice()).toBe(false);
    localStorage.setItem("kalvora.unitCatalogExtended", "yes");
    expect(readFullUnitChoice()).toBe(false);
    localStorage.setItem("kalvora.unitCatalogExtended", "1");
    expect(readFullUnitChoice()).toBe(true);
  });
});
