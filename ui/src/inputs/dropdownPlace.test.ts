import { describe, expect, it } from "vitest";
import { nameListPlace } from "./dropdownPlace";

const input = (top: number, left = 300, width = 160, height = 24) =>
  ({ top, bottom: top + height, left, right: left + width, width, height }) as DOMRect;

describe("nameListPlace", () => {
  // Entries of 36 px and a border: 5 entries make 182 px. The window is 1280 × 800.
  it.each([
    ["under an input with room below", 200, 5, { top: 226, maxHeight: 182 }],
    ["above an input near the bottom", 700, 5, { top: 516, maxHeight: 182 }],
    ["under an input near the bottom while its one entry fits", 720, 1, { top: 746, maxHeight: 38 }],
    ["above an input near the bottom for two entries", 720, 2, { top: 644, maxHeight: 74 }],
  ])("opens %s", (_what, top, entries, place) => {
    expect(nameListPlace(input(top), 1280, 800, entries)).toMatchObject(place);
  });

  it("takes the side with more room when neither holds the list, and scrolls in it", () => {
    // A window 330 px high: 160 px above the input against 126 below, then 120 against 166.
    expect(nameListPlace(input(170), 1280, 330, 5)).toEqual({ left: 300, top: 8, width: 420, maxHeight: 160 });
    expect(nameListPlace(input(130), 1280, 330, 5)).toEqual({ left: 300, top: 156, width: 420, maxHeight: 166 });
  });

  it("keeps the list inside the window's width", () => {
    expect(nameListPlace(input(100, 1100), 1280, 800, 3)).toMatchObject({ left: 848, width: 420 });
    expect(nameListPlace(input(100, 0, 700), 600, 800, 3)).toMatchObject({ left: 0, width: 560 });
  });
});
