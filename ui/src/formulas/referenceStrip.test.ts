import { describe, expect, it } from "vitest";
import {
  referenceIdOf,
  referenceKeyTarget,
  syncReferenceButtons,
  type ButtonBox,
  type ReferenceLine,
} from "./referenceStrip";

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

describe("syncReferenceButtons", () => {
  const line = (id: number, row: number, name = ""): ReferenceLine => ({ id, row, name });
  const shownOf = (strip: HTMLElement) =>
    [...strip.children].map((b) => [
      b.tagName,
      (b as HTMLButtonElement).type,
      b.className,
      b.textContent,
      b.getAttribute("title"),
    ]);

  // Each list after the one before: the strip shows exactly what a strip built afresh shows, and
  // the buttons of lines still offered are the same elements.
  const steps: [string, ReferenceLine[]][] = [
    ["first", [line(1, 1, "Кладка"), line(2, 2), line(3, 3, "Штукатурка"), line(4, 4)]],
    ["one taken away", [line(1, 1, "Кладка"), line(3, 3, "Штукатурка"), line(4, 4)]],
    ["one given back", [line(1, 1, "Кладка"), line(2, 2), line(3, 3, "Штукатурка"), line(4, 4)]],
    ["a row inserted above", [line(5, 1), line(1, 2, "Кладка"), line(2, 3), line(3, 4, "Штукатурка"), line(4, 5)]],
    ["renamed and moved", [line(3, 1, "Стяжка"), line(5, 2), line(1, 3, "Кладка"), line(4, 4), line(2, 5)]],
    ["an id twice", [line(3, 1, "Стяжка"), line(3, 2, "Стяжка"), line(2, 3)]],
    ["the middle one renamed", [line(3, 1, "Стяжка"), line(3, 2, "Пол"), line(2, 3)]],
    ["none", []],
    ["again", [line(7, 1, "Окна")]],
  ];
  it("follows every change of the lines as a fresh strip would show it, keeping the buttons it can", () => {
    const strip = document.createElement("div");
    for (const [, lines] of steps) {
      const before = new Map([...strip.children].map((b) => [b.textContent + "|" + b.getAttribute("title"), b]));
      syncReferenceButtons(strip, lines, "btn");
      const fresh = document.createElement("div");
      syncReferenceButtons(fresh, lines, "btn");
      expect(shownOf(strip)).toEqual(shownOf(fresh));
      expect(shownOf(strip).map((b) => b[3])).toEqual(lines.map((l) => `строка${l.row}`));
      expect([...strip.children].map((b) => referenceIdOf(strip, b))).toEqual(lines.map((l) => l.id));
      for (const b of strip.children) {
        const same = before.get(b.textContent + "|" + b.getAttribute("title"));
        if (same && referenceIdOf(strip, same) === referenceIdOf(strip, b)) expect(strip.contains(same)).toBe(true);
      }
    }
    expect(referenceIdOf(strip, strip)).toBeNull();
  });
});
