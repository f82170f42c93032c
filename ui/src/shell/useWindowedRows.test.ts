import { describe, expect, it } from "vitest";
import { windowRange } from "./useWindowedRows";

describe("windowRange", () => {
  it.each([
    // At the top: the screenful and the overscan below it.
    [0, 280, 0, 28, 10_000, 2, [0, 12]],
    // Scrolled: the rows in view with the overscan on both sides.
    [2800, 280, 0, 28, 10_000, 2, [98, 112]],
    // The list starts lower in the container (a panel above it).
    [2800, 280, 280, 28, 10_000, 2, [88, 102]],
    // Near the end, and past it after the list shrank.
    [279_440, 560, 0, 28, 10_000, 2, [9978, 10_000]],
    [500_000, 560, 0, 28, 30, 2, [30, 30]],
    // No layout (no view height or row height): every row.
    [0, 0, 0, 28, 500, 2, [0, 500]],
    [0, 300, 0, 0, 500, 2, [0, 500]],
  ])(
    "scrollTop %d, view %d, list at %d, rows of %d, %d rows, overscan %d: %j",
    (top, view, listTop, row, count, over, range) => {
      expect(windowRange(top, view, listTop, row, count, over)).toEqual(range);
    },
  );
});
