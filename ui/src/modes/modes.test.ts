import { describe, expect, it } from "vitest";
import {
  effectiveModeMask,
  modePresets,
  normalizeMode,
  parseModeMask,
  presetMask,
  presetOfMask,
  serializeModeMask,
} from "./modes";

const SIMPLE = modePresets.simple;
const PRIVATE = modePresets.private;
const GOVERNMENT = modePresets.government;
const onlySku = JSON.stringify({ skuCost: true, calculators: false, proposal: false, governmentEngine: false });

describe("effectiveModeMask", () => {
  it.each([
    // A stored mask equal to a preset wins over the mode.
    ["simple", serializeModeMask(PRIVATE), PRIVATE],
    ["government", serializeModeMask(SIMPLE), SIMPLE],
    ["custom", serializeModeMask(GOVERNMENT), GOVERNMENT],
    // A mask matching no preset counts only in the custom mode.
    ["simple", onlySku, SIMPLE],
    ["private", onlySku, PRIVATE],
    ["custom", onlySku, JSON.parse(onlySku)],
    // Missing, unreadable or incomplete masks give the mode's preset; custom falls back to simple.
    ["private", null, PRIVATE],
    ["government", "", GOVERNMENT],
    ["private", "{not json", PRIVATE],
    ["private", '{"skuCost":true,"calculators":true,"proposal":"yes","governmentEngine":false}', PRIVATE],
    ["private", "[true,true,true,false]", PRIVATE],
    ["custom", null, SIMPLE],
    ["custom", "null", SIMPLE],
    // Unknown modes count as simple.
    ["expert", null, SIMPLE],
    [undefined, onlySku, SIMPLE],
  ])("mode %j with mask %j gives %j", (mode, text, expected) => {
    expect(effectiveModeMask(mode, text)).toEqual(expected);
  });

  it("hands out copies the caller may change", () => {
    const mask = effectiveModeMask("private", null);
    mask.proposal = false;
    expect(modePresets.private.proposal).toBe(true);
    expect(presetMask("private")).toEqual(PRIVATE);
  });
});

describe("mask helpers", () => {
  it("writes the layers in their fixed order whatever the object's order", () => {
    const shuffled = { governmentEngine: true, proposal: false, calculators: true, skuCost: false };
    expect(serializeModeMask(shuffled)).toBe(
      '{"skuCost":false,"calculators":true,"proposal":false,"governmentEngine":true}',
    );
  });

  it("finds the preset a mask equals, ignoring extra keys", () => {
    expect(presetOfMask({ ...GOVERNMENT })).toBe("government");
    expect(presetOfMask(JSON.parse(onlySku))).toBeNull();
    expect(
      parseModeMask('{"skuCost":true,"calculators":true,"proposal":true,"governmentEngine":false,"x":1}'),
    ).toMatchObject(PRIVATE);
  });

  it.each([
    ["private", "private"],
    ["custom", "custom"],
    ["PRIVATE", "simple"],
    [null, "simple"],
  ])("normalizes %j to %j", (mode, expected) => {
    expect(normalizeMode(mode)).toBe(expected);
  });
});
