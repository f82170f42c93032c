import { act, fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  FILL_DOWN_EVENT,
  keyLeavesField,
  nextEditableCell,
  pageRowCount,
  scrollCellIntoView,
  useGridKeyboard,
} from "./gridKeyboard";

describe("nextEditableCell", () => {
  it.each([
    ["unit of quantity_only → its quantity", [0, 1, "quantity_only", 3], { row: 0, col: 2, append: false }],
    ["quantity of quantity_only → next name", [0, 2, "quantity_only", 3], { row: 1, col: 0, append: false }],
    ["name of fixed → its fixed sum", [1, 0, "fixed", 3], { row: 1, col: 4, append: false }],
    ["section heading → next name", [1, 0, "section", 3], { row: 2, col: 0, append: false }],
    ["last row's price → a new row", [2, 3, "full", 3], { row: 3, col: 0, append: true }],
    ["unknown type counts as full", [0, 2, "odd", 3], { row: 0, col: 3, append: false }],
  ] as const)("%s", (_, [row, col, type, count], next) => {
    expect(nextEditableCell(row, col, type, count)).toEqual(next);
  });

  it("skips rows hidden by the filter", () => {
    expect(nextEditableCell(0, 3, "full", 4, (r) => r === 1 || r === 2)).toEqual({ row: 3, col: 0, append: false });
    expect(nextEditableCell(0, 3, "full", 3, (r) => r > 0)).toEqual({ row: 3, col: 0, append: true });
  });
});

describe("scrollCellIntoView", () => {
  const box = (top: number, bottom: number) => ({ top, bottom }) as DOMRect;
  it.each([
    ["3 px from the bottom edge: down by 5", box(100, 400), box(360, 397), 0, 305],
    ["above the top: up to 8 px below it", box(100, 400), box(95, 120), 0, 287],
    ["under a sticky header of 30 px", box(100, 400), box(120, 140), 30, 282],
    ["well inside: nothing", box(100, 400), box(200, 220), 30, 300],
  ])("%s", (_, containerBox, cellBox, inset, scrollTop) => {
    const container = document.createElement("div");
    const cell = document.createElement("td");
    container.getBoundingClientRect = () => containerBox;
    cell.getBoundingClientRect = () => cellBox;
    container.scrollTop = 300;
    // jsdom keeps scrollTop as set.
    scrollCellIntoView(container, cell, inset);
    expect(container.scrollTop).toBe(scrollTop);
  });
});

describe("useGridKeyboard", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["requestAnimationFrame"] }));
  afterEach(() => vi.useRealTimers());

  // Marking the cell being edited when its field gets the focus, as the grid does, is optional.
  function mount(types: string[], hidden: (r: number) => boolean = () => false, markEditing = false) {
    const seen: Array<{ row: number; col: number; editing: boolean }> = [];
    const fills: unknown[] = [];
    function Grid() {
      const container = useRef<HTMLDivElement>(null);
      const kb = useGridKeyboard(types.length, types, container, hidden);
      seen.push(kb.focus);
      return (
        <>
          <input aria-label="find" />
          <div ref={container}>
            <table
              ref={(t) => {
                kb.tableRef.current = t;
                t?.addEventListener(FILL_DOWN_EVENT, (e) => fills.push((e as CustomEvent).detail));
              }}
            >
              <tbody>
                {types.map((_, r) => (
                  <tr key={r} data-row-idx={r}>
                    {[0, 1, 2, 3, 4].map((c) => (
                      <td key={c} data-cell={`${r}-${c}`}>
                        <input
                          aria-label={`${r}-${c}`}
                          onFocus={markEditing ? () => kb.setFocus({ row: r, col: c, editing: true }) : undefined}
                        />
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </>
      );
    }
    const view = render(<Grid />);
    return { view, focus: () => seen.at(-1)!, fills };
  }
  const key = (init: KeyboardEventInit, target: Element = document.body) =>
    act(() => void fireEvent.keyDown(target, init));

  it("moves within the line type's columns and rows, never past the ends", async () => {
    const { focus, view } = mount(["full", "fixed", "section"]);
    await key({ key: "ArrowUp" });
    expect(focus()).toMatchObject({ row: 0, col: 0 });
    for (let i = 0; i < 5; i++) await key({ key: "ArrowRight" });
    expect(focus()).toMatchObject({ row: 0, col: 3 });
    await act(() => vi.advanceTimersByTimeAsync(40));
    expect(document.activeElement).toBe(view.getByLabelText("0-3"));
    (document.activeElement as HTMLElement).blur();
    await key({ key: "ArrowDown" });
    await key({ key: "ArrowLeft" });
    expect(focus()).toMatchObject({ row: 1, col: 3 });
    await key({ key: "ArrowDown" });
    await key({ key: "ArrowDown" });
    expect(focus()).toMatchObject({ row: 2, col: 3, editing: false });
  });

  it("skips hidden rows; F2 starts editing the focused cell", async () => {
    const { focus, view } = mount(["full", "full", "full"], (r) => r === 1);
    await key({ key: "ArrowDown" });
    expect(focus().row).toBe(2);
    await key({ key: "F2" });
    expect(focus().editing).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(40));
    expect(document.activeElement).toBe(view.getByLabelText("2-0"));
  });

  it("raises fill-down for Ctrl+D in the grid only, also on the Russian layout and with Alt; not with Shift", async () => {
    const { fills, view } = mount(["full", "full"]);
    const cell = view.getByLabelText("1-0");
    await key({ key: "d", code: "KeyD", ctrlKey: true }, cell);
    await key({ key: "в", code: "KeyD", metaKey: true }, cell);
    await key({ key: "D", code: "KeyD", ctrlKey: true, shiftKey: true }, cell);
    await key({ key: "d", code: "KeyD", ctrlKey: true, altKey: true }, cell);
    expect(fills).toHaveLength(3);
    // Outside the grid (a field of the page, or the page itself after a click that missed the
    // cells) the key fills nothing and is not taken.
    for (const target of [view.getByLabelText("find"), document.body]) {
      let taken = false;
      await act(() => void (taken = !fireEvent.keyDown(target, { key: "d", code: "KeyD", ctrlKey: true })));
      expect(taken).toBe(false);
    }
    expect(fills).toEqual([
      { row: 0, col: 0 },
      { row: 0, col: 0 },
      { row: 0, col: 0 },
    ]);
  });

  it.each([["shiftKey"], ["ctrlKey"], ["altKey"], ["metaKey"]])(
    "the arrows move with %s held, and give the cell its input's focus at once",
    async (modifier) => {
      const { focus, view } = mount(["full", "full"]);
      await key({ key: "ArrowDown", [modifier]: true });
      await key({ key: "ArrowRight", [modifier]: true });
      expect(focus()).toMatchObject({ row: 1, col: 1 });
      expect(document.activeElement).toBe(view.getByLabelText("1-1"));
    },
  );

  it("the arrows walk the grid from a cell's field too, whether it is being edited or not", async () => {
    const { focus, view } = mount(["full", "full", "full"], () => false, true);
    const field = (r: number, c: number) => view.getByLabelText(`${r}-${c}`) as HTMLInputElement;
    await key({ key: "ArrowDown" });
    expect(document.activeElement).toBe(field(1, 0));
    // The field has the focus now, and the grid takes it as being edited.
    await key({ key: "ArrowDown" }, field(1, 0));
    expect(document.activeElement).toBe(field(2, 0));
    await key({ key: "F2" }, field(2, 0));
    await key({ key: "ArrowUp" }, field(2, 0));
    await key({ key: "ArrowUp" }, field(1, 0));
    expect(focus()).toMatchObject({ row: 0, col: 0 });
    // Left and right move the caret inside a text, and move on from either end of it.
    const name = field(0, 0);
    name.value = "Кладка";
    name.setSelectionRange(3, 3);
    await key({ key: "ArrowRight" }, name);
    await key({ key: "ArrowLeft" }, name);
    expect(document.activeElement).toBe(name);
    name.setSelectionRange(6, 6);
    await key({ key: "ArrowRight" }, name);
    expect(document.activeElement).toBe(field(0, 1));
    // Arriving selects the whole text: left goes straight back.
    await key({ key: "ArrowLeft" }, field(0, 1));
    expect(document.activeElement).toBe(name);
  });

  it("leaves to a field the arrows it uses itself, those held with a modifier, and F2", async () => {
    const { focus, view } = mount(["full", "full"]);
    const name = view.getByLabelText("0-0") as HTMLInputElement;
    act(() => name.focus());
    // An open suggestion list takes the arrows for itself.
    const listTakes = (e: KeyboardEvent) => e.preventDefault();
    name.addEventListener("keydown", listTakes);
    await key({ key: "ArrowDown" }, name);
    name.removeEventListener("keydown", listTakes);
    await key({ key: "ArrowDown", shiftKey: true }, name);
    await key({ key: "F2" }, name);
    expect(document.activeElement).toBe(name);
    expect(focus()).toEqual({ row: 0, col: 0, editing: false });
    // A field outside the keyboard cells keeps every key.
    await key({ key: "ArrowDown" }, view.getByLabelText("find"));
    expect(focus().row).toBe(0);
  });

  it("the page keys move the focus by as many rows as the view shows, skipping hidden rows, never past the ends", async () => {
    const height = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
    const offset = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
    // Rows 30 px tall in a view 300 px tall: ten rows a page.
    Object.defineProperty(Element.prototype, "clientHeight", {
      configurable: true,
      get(this: Element) {
        return this.tagName === "DIV" ? 300 : 0;
      },
    });
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.tagName === "TR" ? 30 : 0;
      },
    });
    try {
      const { focus, view } = mount(
        Array.from({ length: 40 }, () => "full"),
        (r) => r === 12 || r === 13,
      );
      await key({ key: "ArrowRight" });
      await key({ key: "ArrowRight" });
      await key({ key: "PageDown" }, document.activeElement!);
      expect(focus()).toMatchObject({ row: 10, col: 2 });
      await key({ key: "PageDown" }, document.activeElement!);
      expect(focus().row).toBe(22);
      expect(document.activeElement).toBe(view.getByLabelText("22-2"));
      await key({ key: "PageUp" }, document.activeElement!);
      expect(focus().row).toBe(10);
      for (let i = 0; i < 4; i++) await key({ key: "PageDown" }, document.activeElement!);
      expect(focus().row).toBe(39);
      // From the page itself, as after a row has gone from under the focus.
      (document.activeElement as HTMLElement).blur();
      await key({ key: "PageUp" });
      expect(document.activeElement).toBe(view.getByLabelText("29-2"));
      for (let i = 0; i < 5; i++) await key({ key: "PageUp" }, document.activeElement!);
      expect(focus().row).toBe(0);
    } finally {
      Object.defineProperty(Element.prototype, "clientHeight", height);
      Object.defineProperty(HTMLElement.prototype, "offsetHeight", offset);
    }
  });

  it("Enter from the page starts editing the focused cell though the focus last said editing", async () => {
    const { focus, view } = mount(["full", "full"], () => false, true);
    await key({ key: "ArrowDown" });
    act(() => (document.activeElement as HTMLElement).blur());
    expect(focus().editing).toBe(true);
    await key({ key: "Enter" });
    expect(focus()).toMatchObject({ row: 1, col: 0, editing: true });
    expect(document.activeElement).toBe(view.getByLabelText("1-0"));
  });
});

describe("keyLeavesField and pageRowCount", () => {
  const field = (value: string, start: number, end = start) => {
    const input = document.createElement("input");
    input.value = value;
    input.setSelectionRange(start, end);
    return input;
  };
  it.each([
    ["up and down always", "ArrowUp", field("abc", 1), true],
    ["a page key always", "PageDown", field("abc", 1), true],
    ["right at the end", "ArrowRight", field("abc", 3), true],
    ["right inside the text", "ArrowRight", field("abc", 1), false],
    ["left at the start", "ArrowLeft", field("abc", 0), true],
    ["left with part of the text selected", "ArrowLeft", field("abc", 1, 3), false],
    ["left with the whole text selected", "ArrowLeft", field("abc", 0, 3), true],
    ["right in an empty field", "ArrowRight", field("", 0), true],
  ] as const)("%s", (_, key, input, leaves) => {
    expect(keyLeavesField(key, input)).toBe(leaves);
  });
  it.each([
    [300, 30, 10],
    [300, 31, 9],
    [20, 30, 1],
    [300, 0, 1],
  ])("a view of %d px with rows of %d px: %d rows", (view, row, rows) => {
    expect(pageRowCount(view, row)).toBe(rows);
  });
});
