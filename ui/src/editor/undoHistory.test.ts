import { describe, expect, it } from "vitest";
import { emptyHistory, jsonCopy, recordHistory, restoredState, stateSnapshot, stepBack } from "./undoHistory";

interface State {
  estimate: { id: number; kp_json?: string | null };
  lines: Record<string, unknown>[];
  footer: { delivery: number };
}

const state = (lines: Record<string, unknown>[]): State => ({ estimate: { id: 1 }, lines, footer: { delivery: 0 } });
const kept = <T>(value: T): T => restoredState(stateSnapshot(value));

describe("kept states", () => {
  it.each([
    ["plain lines", state([{ name: "А", quantity: 2 }])],
    ["absent, undefined and null fields", state([{ name: "А", unit: undefined, sku: null }])],
    ["non-finite numbers become null, -0 becomes 0", state([{ quantity: Number.NaN, unit_price: Infinity, cost: -0 }])],
    ["nested values", { ...state([{ format: { bold: true, size: [1, 2] } }]), estimate: { id: 1, kp_json: "{}" } }],
    ["array holes and non-objects", { lines: [1, "x", undefined, null, Number.NaN], other: undefined }],
  ])("come back in the JSON form: %s", (_, value) => {
    expect(kept(value)).toStrictEqual(jsonCopy(value));
  });

  it("share the line objects that are their own JSON form, and copy the header and footer", () => {
    const plain = { name: "Строка", quantity: 1, sku: null, name_bold: false };
    const odd = { name: "Строка", quantity: Number.NaN };
    const original = state([plain, odd]);
    const back = kept(original);
    expect(back.lines[0]).toBe(plain);
    expect(back.lines[1]).not.toBe(odd);
    expect(back.estimate).not.toBe(original.estimate);
    expect(back.footer).not.toBe(original.footer);
  });

  it("undo gives back each earlier state whole while the lines are shared", () => {
    const history = emptyHistory<State>();
    let current = state([
      { name: "А", quantity: 1 },
      { name: "Б", quantity: 1 },
    ]);
    for (let step = 2; step <= 4; step++) {
      recordHistory(history, current, step * 1000);
      current = { ...current, lines: current.lines.map((l, i) => (i === 0 ? { ...l, quantity: step } : l)) };
    }
    const seen: unknown[] = [];
    for (let s = stepBack(history, current); s; s = stepBack(history, s)) seen.push(s.lines.map((l) => l.quantity));
    expect(seen).toEqual([
      [3, 1],
      [2, 1],
      [1, 1],
    ]);
  });
});
