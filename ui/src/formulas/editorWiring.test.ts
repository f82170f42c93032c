import { describe, expect, it } from "vitest";
import { formulaBarInput } from "./editorWiring";

const lines = [
  { id: 7, name: "Штукатурка", quantity: 1, formula: null },
  { id: null, name: "", quantity: 1, formula: "5" },
  { id: 9, name: "Грунтовка", quantity: 2, formula: "line:7.qty" },
];

describe("formulaBarInput", () => {
  it("gives the focused formula, the rows of saved lines and the other saved lines", () => {
    expect(formulaBarInput(lines, 2)).toEqual({
      formula: "line:7.qty",
      rowById: new Map([
        [7, 1],
        [9, 3],
      ]),
      otherLines: [{ id: 7, row: 1, name: "Штукатурка" }],
    });
  });

  it("offers every saved line for an unsaved or missing row", () => {
    expect(formulaBarInput(lines, 1).otherLines.map((l) => l.id)).toEqual([7, 9]);
    expect(formulaBarInput(lines, 5).formula).toBe("");
  });
});
