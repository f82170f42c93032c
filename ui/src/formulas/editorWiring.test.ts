import { describe, expect, it } from "vitest";
import { formulaBarInput, withCalcParams, withLineFormula } from "./editorWiring";

const room = (H: number) => JSON.stringify({ room: { L: 4, W: 3, H, doors: [{ w: 0.8, h: 2, count: 1 }] } });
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

describe("changes from the bar and the panel", () => {
  it("writes the formula into the focused row and recalculates the lines that follow it", () => {
    const next = withLineFormula(lines, 0, "стены * 1.05", room(2.5));
    expect(next.map((l) => l.quantity)).toEqual([35.07, 1, 35.07]);
    expect(next[0].formula).toBe("стены * 1.05");
    expect(next[1]).toBe(lines[1]);
  });

  it("recalculates with new calculator parameters in the same change", () => {
    const data = {
      estimate: { id: 1, calc_params_json: room(2.5) },
      lines: withLineFormula(lines, 0, "стены", room(2.5)),
    };
    const next = withCalcParams(data, room(3));
    expect(next.estimate).toEqual({ id: 1, calc_params_json: room(3) });
    expect(next.lines.map((l) => l.quantity)).toEqual([40.4, 1, 40.4]);
  });
});
