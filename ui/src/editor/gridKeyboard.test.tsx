import { act, fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FILL_DOWN_EVENT, nextEditableCell, scrollCellIntoView, useGridKeyboard } from "./gridKeyboard";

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

  function mount(types: string[], hidden: (r: number) => boolean = () => false) {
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
                  <tr key={r}>
                    {[0, 1, 2, 3, 4].map((c) => (
                      <td key={c} data-cell={`${r}-${c}`}>
                        <input aria-label={`${r}-${c}`} />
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

  it("leaves arrows and F2 inside inputs to them", async () => {
    const { focus, view } = mount(["full", "full"]);
    await key({ key: "ArrowDown" }, view.getByLabelText("0-0"));
    await key({ key: "F2" }, view.getByLabelText("0-0"));
    expect(focus()).toEqual({ row: 0, col: 0, editing: false });
  });
});
