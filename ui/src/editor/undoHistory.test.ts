import { beforeEach, describe, expect, it } from "vitest";
import { emptyHistory, forgetSharedCopies, jsonCopy, recordHistory, stateCopy, stepBack } from "./undoHistory";

interface State {
  estimate: { id: number; kp_json?: string | null };
  lines: Record<string, unknown>[];
  footer: { delivery: number };
}

const state = (lines: Record<string, unknown>[]): State => ({ estimate: { id: 1 }, lines, footer: { delivery: 0 } });

beforeEach(() => forgetSharedCopies());

describe("stateCopy", () => {
  it.each([
    ["plain lines", state([{ name: "А", quantity: 2 }])],
    ["absent, undefined and null fields", state([{ name: "А", unit: undefined, sku: null }])],
    ["non-finite numbers become null", state([{ quantity: Number.NaN, unit_price: Infinity }])],
    ["nested values", { ...state([{ format: { bold: true, size: [1, 2] } }]), estimate: { id: 1, kp_json: "{}" } }],
    ["array holes and non-objects", { lines: [1, "x", undefined, null, Number.NaN], other: undefined }],
  ])("gives the JSON form: %s", (_, value) => {
    expect(stateCopy(value)).toStrictEqual(jsonCopy(value));
  });

  it("copies a line object once however many states hold it, and never hands out the live object", () => {
    const lines = Array.from({ length: 3 }, (_, i) => ({ name: `Строка ${i}`, quantity: i }));
    const first = stateCopy(state(lines));
    const changed = lines.map((l, i) => (i === 1 ? { ...l, quantity: 9 } : l));
    const second = stateCopy(state(changed));
    expect(second.lines[0]).toBe(first.lines[0]);
    expect(second.lines[2]).toBe(first.lines[2]);
    expect(second.lines[1]).not.toBe(first.lines[1]);
    expect(second.lines[1]).toEqual({ name: "Строка 1", quantity: 9 });
    expect(first.lines).not.toContain(lines[0]);
    // A restored state recorded again keeps its copies.
    expect(stateCopy(first).lines[0]).toBe(first.lines[0]);
    expect(stateCopy(first).estimate).not.toBe(first.estimate);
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
