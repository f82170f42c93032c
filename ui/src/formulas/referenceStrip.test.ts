import { describe, expect, it } from "vitest";
import { referenceKeyTarget, type ButtonBox } from "./referenceStrip";

// Three wrapped rows of buttons of two widths: 0..3, 4..6 and 7..8.
const boxes: ButtonBox[] = [
  [0, 0, 60],
  [0, 64, 60],
  [0, 128, 60],
  [0, 192, 60],
  [30, 0, 80],
  [30, 84, 80],
  [30, 168, 80],
  [60, 0, 80],
  [60, 84, 80],
].map(([top, left, width]) => ({ top, left, width }));

describe("referenceKeyTarget", () => {
  it.each([
    [0, "ArrowRight", 1],
    [3, "ArrowRight", 4],
    [4, "ArrowLeft", 3],
    [0, "ArrowLeft", null],
    [8, "ArrowRight", null],
    [5, "Home", 0],
    [5, "End", 8],
    [8, "End", null],
    // Up and down keep to the button nearest below or above the middle of this one.
    [0, "ArrowDown", 4],
    [1, "ArrowDown", 5],
    [2, "ArrowDown", 5],
    [3, "ArrowDown", 6],
    [6, "ArrowDown", 8],
    [8, "ArrowUp", 5],
    [4, "ArrowUp", 0],
    [7, "ArrowDown", null],
    [2, "ArrowUp", null],
    [2, "Enter", null],
  ])("from %i, %s goes to %s", (from, key, to) => {
    expect(referenceKeyTarget(boxes, from, key)).toBe(to);
  });
});
