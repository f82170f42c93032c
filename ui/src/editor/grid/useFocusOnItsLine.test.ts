import { describe, expect, it } from "vitest";
import { followFocus } from "./useFocusOnItsLine";

const lines = (spec: string) =>
  [...spec].map((c) => ({ key: c.toLowerCase(), line_type: c === c.toUpperCase() ? "fixed" : "full" }));

describe("followFocus", () => {
  // [case, lines, focus, key of the focused line, where the focus goes (null: it stays)]
  const cases: [string, string, { row: number; col: number; editing?: boolean }, string | undefined, unknown][] = [
    ["its line still in its row", "abc", { row: 1, col: 2, editing: true }, "b", null],
    ["no line known yet", "abc", { row: 1, col: 2 }, undefined, null],
    [
      "a line inserted above",
      "xabc",
      { row: 1, col: 2, editing: true },
      "b",
      { focus: { row: 2, col: 2, editing: true }, gone: false },
    ],
    ["a line above removed", "bc", { row: 1, col: 3 }, "b", { focus: { row: 0, col: 3 }, gone: false }],
    [
      "its line gone: the row in its place",
      "ac",
      { row: 1, col: 2, editing: true },
      "b",
      { focus: { row: 1, col: 2, editing: false }, gone: true },
    ],
    [
      "its line gone: a fixed sum in its place has no quantity",
      "aC",
      { row: 1, col: 2 },
      "b",
      { focus: { row: 1, col: 0 }, gone: true },
    ],
    [
      "its line gone from the end: the last row",
      "a",
      { row: 1, col: 1, editing: false },
      "b",
      { focus: { row: 0, col: 1, editing: false }, gone: true },
    ],
    ["every line gone", "", { row: 0, col: 0 }, "a", null],
  ];
  it.each(cases)("%s", (_name, spec, focus, key, expected) => {
    expect(followFocus(focus, key, lines(spec))).toEqual(expected);
  });
});
