import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testCatalogItem } from "../test/estimates";
import { installFakeHost } from "../test/fakeHost";
import { resetEditorStore } from "./editorStore";
import { EstimateGrid } from "./EstimateGrid";
import { FILL_DOWN_EVENT } from "./gridKeyboard";
import { ROWS_PER_FRAME } from "./grid/plainRows";
import { blankLine, type CategoryFilter, type EditorLine } from "../lines/lineModel";
import type { ModeMask } from "../api/types";
import { modePresets } from "../modes/modes";
import userEvent from "@testing-library/user-event";

const line = (patch: Partial<EditorLine>, i = 0): EditorLine => ({ ...blankLine(1, i), ...patch });

function mount(initial: EditorLine[], filter: CategoryFilter = "all", mask?: ModeMask) {
  let lines = initial;
  const seen: EditorLine[][] = [];
  const actions = { duplicate: vi.fn(), copy: vi.fn() };
  function Harness() {
    const [list, setList] = useState(initial);
    lines = list;
    return (
      <EstimateGrid
        lines={list}
        onChange={(next) => {
          seen.push(next);
          setList(next);
        }}
        objectName="Объект"
        categoryFilter={filter}
        grandTotal={0}
        totalsCollapsed={false}
        onShowTotals={() => undefined}
        mask={mask}
        {...actions}
      />
    );
  }
  const view = render(<Harness />);
  const input = (row: number, col: number) =>
    view.container.querySelector(`[data-cell="${row}-${col}"] input`) as HTMLInputElement;
  return { view, input, lines: () => lines, seen, actions };
}

/** Rows 30 px tall in a container 300 px tall, until the returned call puts the page back. */
function layOutRows(): () => void {
  const offset = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
  const height = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.tagName === "TR" ? 30 : 0;
    },
  });
  Object.defineProperty(Element.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains("editor-scroll") ? 300 : 0;
    },
  });
  return () => {
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", offset);
    Object.defineProperty(Element.prototype, "clientHeight", height);
  };
}

beforeEach(() => {
  resetEditorStore();
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "setTimeout", "clearTimeout"] });
});
afterEach(() => vi.useRealTimers());

describe("EstimateGrid", () => {
  it("typing a name guesses the category and drops the catalogue link; numbers follow the typing rule", () => {
    installFakeHost({ search_memory: () => [] });
    const { input, lines } = mount([line({ name: "x", catalog_item_id: 4 })]);
    fireEvent.change(input(0, 0), { target: { value: "Аренда техники" } });
    expect(lines()[0]).toMatchObject({ name: "Аренда техники", category: "equipment", catalog_item_id: null });
    fireEvent.focus(input(0, 2));
    fireEvent.change(input(0, 2), { target: { value: "1," } });
    expect(lines()[0].quantity).toBe(1);
    expect(input(0, 2).value).toBe("1.");
    fireEvent.change(input(0, 2), { target: { value: "" } });
    expect(lines()[0].quantity).toBeUndefined();
  });

  it("Enter in the last row's price appends a row, remembers the row left and focuses the new name", async () => {
    const host = installFakeHost({ save_to_global_memory: () => ({ id: 77, name: "Кладка" }) });
    const { input, lines } = mount([line({ name: "Кладка" })]);
    fireEvent.focus(input(0, 3));
    fireEvent.keyDown(input(0, 3), { key: "Enter" });
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(lines()).toHaveLength(2);
    expect(document.activeElement).toBe(input(1, 0));
    expect(host.callsOf("save_to_global_memory").map((a) => a!.name)).toEqual(["Кладка"]);
    expect(lines()[0].catalog_item_id).toBe(77);
  });

  it("a remembered id arriving after the line was deleted changes nothing", async () => {
    let answer: (v: unknown) => void = () => undefined;
    installFakeHost({ save_to_global_memory: () => new Promise((r) => (answer = r)) });
    const { input, lines, view } = mount([line({ name: "A" }), line({ name: "B" }, 1)]);
    fireEvent.focus(input(0, 2));
    fireEvent.focus(input(1, 2));
    fireEvent.click(view.getAllByTitle("Удалить строку")[0]);
    await act(async () => answer({ id: 9, name: "A" }));
    expect(lines().map((l) => [l.name, l.catalog_item_id ?? null])).toEqual([["B", null]]);
  });

  it("fill-down copies the focused field from the row above; row 0 does nothing", async () => {
    installFakeHost({ save_to_global_memory: () => ({ id: 3, name: "B" }) });
    const { view, lines } = mount([line({ name: "A", unit_price: 300 }), line({ name: "B" }, 1)]);
    const table = view.container.querySelector("table")!;
    act(() => void table.dispatchEvent(new CustomEvent(FILL_DOWN_EVENT, { detail: { row: 0, col: 3 } })));
    expect(lines()[0].unit_price).toBe(300);
    await act(async () => void table.dispatchEvent(new CustomEvent(FILL_DOWN_EVENT, { detail: { row: 1, col: 3 } })));
    expect(lines()[1]).toMatchObject({ unit_price: 300, catalog_item_id: 3 });
  });

  it("up and down walk the grid from a unit whose list only opened with the focus; typed in or asked for, the list has them", () => {
    installFakeHost({ save_to_global_memory: () => ({ id: 0, name: "" }) });
    const { input, lines } = mount([0, 1, 2].map((i) => line({ name: `Кладка ${i}`, unit: "м" }, i)));
    const arrive = (field: HTMLInputElement) =>
      act(() => {
        field.focus();
        field.select();
      });
    const highlighted = () =>
      screen
        .queryAllByRole("option")
        .filter((o) => o.getAttribute("aria-selected") === "true")
        .map((o) => o.textContent);
    arrive(input(0, 1));
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    fireEvent.keyDown(input(0, 1), { key: "ArrowDown" });
    expect(document.activeElement).toBe(input(1, 1));
    fireEvent.keyDown(input(1, 1), { key: "ArrowDown" });
    fireEvent.keyDown(input(2, 1), { key: "ArrowUp" });
    expect(document.activeElement).toBe(input(1, 1));
    // Clicked into, the caret in the text: ArrowDown asks for the list and moves in it.
    input(1, 1).setSelectionRange(1, 1);
    fireEvent.keyDown(input(1, 1), { key: "ArrowDown" });
    expect(document.activeElement).toBe(input(1, 1));
    expect(highlighted()).toEqual(["п.м."]);
    fireEvent.keyDown(input(1, 1), { key: "ArrowUp" });
    expect(highlighted()).toEqual(["м"]);
    fireEvent.keyDown(input(1, 1), { key: "ArrowDown" });
    fireEvent.keyDown(input(1, 1), { key: "Enter" });
    expect(document.activeElement).toBe(input(1, 2));
    // Typed in: the arrows are the list's.
    arrive(input(2, 1));
    fireEvent.change(input(2, 1), { target: { value: "к" } });
    fireEvent.keyDown(input(2, 1), { key: "ArrowDown" });
    fireEvent.keyDown(input(2, 1), { key: "ArrowUp" });
    expect(document.activeElement).toBe(input(2, 1));
    // Alt+ArrowDown asks for the list whatever is selected.
    arrive(input(0, 1));
    fireEvent.keyDown(input(0, 1), { key: "ArrowDown", altKey: true });
    expect(document.activeElement).toBe(input(0, 1));
    expect(highlighted()).toEqual(["п.м."]);
    fireEvent.keyDown(input(0, 1), { key: "Escape" });
    fireEvent.keyDown(input(0, 1), { key: "ArrowDown" });
    expect(document.activeElement).toBe(input(1, 1));
    expect(lines().map((l) => l.unit)).toEqual(["м", "п.м.", "к"]);
  });

  it("the type select and the article and cost fields walk the grid too; the arrows never change a line's type", () => {
    installFakeHost({ save_to_global_memory: () => ({ id: 0, name: "" }) });
    const { view, input, lines } = mount(
      [
        line({ name: "Кладка", sku: "К-1", unit_price: 10 }),
        line({ name: "Раздел", line_type: "section" }, 1),
        line({ name: "Вывоз", line_type: "fixed", fixed_total: 500, sku: "В-2" }, 2),
        line({ name: "Грунт", sku: "Г-3", unit_price: 20 }, 3),
      ],
      "all",
      modePresets.private,
    );
    const types = () => view.getAllByLabelText("Тип строки") as HTMLSelectElement[];
    const inRow = (el: Element | null) => el?.closest("tr")?.getAttribute("data-row-idx");
    const sku = (row: number) =>
      view.container.querySelector(`tr[data-row-idx="${row}"] td:nth-child(3) input`) as HTMLInputElement;
    // Each key is the grid's: a closed select would take it to choose another type.
    const press = (key: string) => expect(fireEvent.keyDown(document.activeElement!, { key })).toBe(false);
    act(() => types()[0].focus());
    press("ArrowDown");
    expect([document.activeElement, inRow(document.activeElement)]).toEqual([types()[1], "2"]);
    press("ArrowDown");
    press("ArrowDown");
    expect(inRow(document.activeElement)).toBe("3");
    press("ArrowUp");
    press("Home");
    press("End");
    press("ArrowRight");
    expect(document.activeElement).toBe(types()[1]);
    press("ArrowLeft");
    expect(document.activeElement).toBe(input(2, 4));
    act(() => sku(3).focus());
    press("ArrowUp");
    expect(document.activeElement).toBe(sku(2));
    press("ArrowUp");
    expect(document.activeElement).toBe(sku(0));
    // Left and right stay the text's in the article field.
    expect(fireEvent.keyDown(sku(0), { key: "ArrowRight" })).toBe(true);
    expect(lines().map((l) => l.line_type)).toEqual(["full", "section", "fixed", "full"]);
  });

  it("the filter hides other categories but keeps sections, unnamed lines and the numbering", () => {
    const { view } = mount(
      [
        line({ name: "Кабель", category: "material" }),
        line({ name: "Монтаж" }, 1),
        line({ name: "Р", line_type: "section" }, 2),
        line({ name: "" }, 3),
      ],
      "material",
    );
    const rows = [...view.container.querySelectorAll("tbody tr")] as HTMLElement[];
    expect(rows.map((r) => r.hidden)).toEqual([false, true, false, false]);
    expect(rows[3].textContent).toContain("4");
    expect(rows[3]).toHaveClass("no-print");
  });

  it("a new filter starts at the first row it shows, so the ribbon and the formula bar act on a line in view", () => {
    const lines = [line({ name: "Монтаж" }), line({ name: "Кабель", category: "material" }, 1), line({ name: "" }, 2)];
    const focused = vi.fn();
    const grid = (filter: CategoryFilter) => (
      <EstimateGrid
        lines={lines}
        onChange={() => undefined}
        objectName="Объект"
        categoryFilter={filter}
        onFocusCell={focused}
        grandTotal={0}
        totalsCollapsed={false}
        onShowTotals={() => undefined}
      />
    );
    const view = render(grid("all"));
    view.rerender(grid("material"));
    expect(focused).toHaveBeenLastCalledWith(1, 0);
    view.rerender(grid("equipment"));
    // Only the unnamed line is left in view.
    expect(focused).toHaveBeenLastCalledWith(2, 0);
    view.rerender(grid("all"));
    expect(focused).toHaveBeenLastCalledWith(0, 0);
  });

  it("a drag past 5 px moves the row onto the drop row; a press without moving selects it", () => {
    installFakeHost({});
    const { view, lines } = mount(["a", "b", "c", "d", "e", "f"].map((name, i) => line({ name }, i)));
    const handles = view.container.querySelectorAll(".drag-handle");
    const target = view.container.querySelector('[data-row-idx="5"]')!;
    document.elementFromPoint = () => target;
    fireEvent.pointerDown(handles[2], { button: 0, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(handles[2], { clientY: 104, pointerId: 1 });
    expect(view.container.querySelector(".row-dragging")).toBeNull();
    fireEvent.pointerMove(handles[2], { clientY: 200, pointerId: 1 });
    expect(view.container.querySelector('[data-row-idx="2"]')).toHaveClass("row-dragging");
    // Dragged down, the row lands after the drop row: the line is drawn under it.
    expect(target).toHaveClass("row-drop", "row-drop-below");
    fireEvent.pointerUp(handles[2], { clientY: 200, pointerId: 1 });
    expect(lines().map((l) => l.name)).toEqual(["a", "b", "d", "e", "f", "c"]);
    // Dragged up, it lands before the drop row: the line stays at its top.
    const up = view.container.querySelector('[data-row-idx="1"]')!;
    document.elementFromPoint = () => up;
    fireEvent.pointerDown(handles[4], { button: 0, clientY: 200, pointerId: 1 });
    fireEvent.pointerMove(handles[4], { clientY: 100, pointerId: 1 });
    expect(up).toHaveClass("row-drop");
    expect(up).not.toHaveClass("row-drop-below");
    fireEvent.pointerUp(handles[4], { clientY: 100, pointerId: 1 });
    expect(lines().map((l) => l.name)).toEqual(["a", "e", "b", "d", "f", "c"]);
    document.elementFromPoint = () => target;
    // Released outside every row, after hovering one: nothing moves.
    fireEvent.pointerDown(handles[0], { button: 0, clientY: 10, pointerId: 1 });
    fireEvent.pointerMove(handles[0], { clientY: 200, pointerId: 1 });
    document.elementFromPoint = () => null;
    fireEvent.pointerUp(handles[0], { clientY: 900, pointerId: 1 });
    expect(lines().map((l) => l.name)).toEqual(["a", "e", "b", "d", "f", "c"]);
    document.elementFromPoint = () => target;
    fireEvent.pointerDown(handles[0], { button: 0, clientY: 10, pointerId: 1 });
    fireEvent.pointerUp(handles[0], { clientY: 12, pointerId: 1 });
    expect(lines().map((l) => l.name)).toEqual(["a", "e", "b", "d", "f", "c"]);
  });

  it("a row selected by its handle takes the keys from the field that had them: F2 edits the row selected", () => {
    installFakeHost({ save_to_global_memory: () => ({ id: 0, name: "" }) });
    const { view, input } = mount(["a", "b", "c"].map((name, i) => line({ name, quantity: 2 }, i)));
    act(() => input(2, 2).focus());
    const handle = view.container.querySelectorAll(".drag-handle")[0];
    fireEvent.pointerDown(handle, { button: 0, clientY: 10, pointerId: 1 });
    fireEvent.pointerUp(handle, { clientY: 10, pointerId: 1 });
    expect(document.activeElement).toBe(document.body);
    fireEvent.keyDown(document.body, { key: "F2" });
    expect(document.activeElement).toBe(input(0, 0));
  });

  it("a press on a cell without a field selects its row: Enter then edits the row pressed, not the row left", () => {
    installFakeHost({ save_to_global_memory: () => ({ id: 0, name: "" }) });
    const { view, input, lines } = mount([
      line({ name: "Раздел 1", line_type: "section" }),
      line({ name: "Кладка", quantity: 2 }, 1),
      line({ name: "Раздел 2", line_type: "section" }, 2),
      line({ name: "Штукатурка", quantity: 3 }, 3),
    ]);
    act(() => input(0, 0).focus());
    // A section's quantity cell has no field: its name is the cell selected.
    fireEvent.mouseDown(view.container.querySelector('[data-cell="2-2"]')!, { button: 0 });
    expect(document.activeElement).not.toBe(input(0, 0));
    fireEvent.keyDown(document.body, { key: "Enter" });
    expect(document.activeElement).toBe(input(2, 0));
    // The edge of a quantity cell, beside its field: that quantity.
    fireEvent.mouseDown(view.container.querySelector('[data-cell="3-2"]')!, { button: 0 });
    fireEvent.keyDown(document.body, { key: "Enter" });
    expect(document.activeElement).toBe(input(3, 2));
    expect(lines().map((l) => l.name)).toEqual(["Раздел 1", "Кладка", "Раздел 2", "Штукатурка"]);
  });

  it("only the rows near the view are in the page; a keyboard move to a far row draws it and focuses it at once", () => {
    installFakeHost({ save_to_global_memory: () => ({ id: 0, name: "" }) });
    const restore = layOutRows();
    try {
      const { view, input } = mount(
        Array.from({ length: 400 }, (_, i) => line({ name: `Раздел ${i}`, line_type: "section" }, i)),
      );
      const drawn = view.container.querySelectorAll("tbody tr[data-row-idx]").length;
      expect(drawn).toBeGreaterThan(9);
      expect(drawn).toBeLessThan(40);
      expect(input(40, 0)).toBeNull();
      act(() => input(0, 0).focus());
      // Enter from heading to heading down 40 rows, typing ahead of every frame.
      for (let i = 0; i < 40; i++) fireEvent.keyDown(document.activeElement!, { key: "Enter" });
      // No frame has passed: the row was drawn and given the focus within the key handler.
      expect(document.activeElement).toBe(input(40, 0));
      expect(input(40, 0).value).toBe("Раздел 40");
    } finally {
      restore();
    }
  }, 30_000);

  it("Tab from a focused row scrolled out of view goes on to the line after it, Shift+Tab to the line before", async () => {
    installFakeHost({ save_to_global_memory: () => ({ id: 0, name: "" }) });
    const restore = layOutRows();
    vi.useRealTimers();
    try {
      const user = userEvent.setup({ delay: null });
      const { view, input } = mount(Array.from({ length: 400 }, (_, i) => line({ name: `Кладка ${i}` }, i)));
      const type = (row: number) =>
        view.container.querySelector(`tr[data-row-idx="${row}"] select`) as HTMLSelectElement;
      act(() => input(5, 3).focus());
      await user.tab();
      expect(document.activeElement).toBe(type(5));
      // The wheel takes the view far down; the focused row stays in the page, and so do its neighbours.
      const box = view.container.querySelector(".editor-scroll") as HTMLElement;
      box.scrollTop = 9000;
      await act(async () => void fireEvent.scroll(box));
      expect(input(100, 0)).toBeNull();
      await user.tab();
      expect(document.activeElement).toBe(input(6, 0));
      await user.tab({ shift: true });
      await user.tab({ shift: true });
      expect(document.activeElement).toBe(input(5, 3));
      box.scrollTop = 9000;
      await act(async () => void fireEvent.scroll(box));
      act(() => input(5, 0).focus());
      await user.tab({ shift: true });
      expect(document.activeElement).toBe(type(4));
    } finally {
      restore();
    }
  });

  it("rows that come into view while it scrolls are text until it stops; a press on one gives its field the keys", () => {
    installFakeHost({ save_to_global_memory: () => ({ id: 0, name: "" }) });
    const restore = layOutRows();
    try {
      const { view, input, lines } = mount(
        Array.from({ length: 400 }, (_, i) => line({ name: `Кладка ${i}`, quantity: 2, unit_price: 100 }, i)),
      );
      const rowOf = (at: number) => view.container.querySelector(`tr[data-row-idx="${at}"]`) as HTMLElement;
      const plainRows = () =>
        [...view.container.querySelectorAll("tr[data-row-idx]")].filter((r) => r.querySelector(".cell-plain"));
      act(() => input(5, 2).focus());
      const box = view.container.querySelector(".editor-scroll") as HTMLElement;
      box.scrollTop = 9000;
      act(() => void fireEvent.scroll(box));
      // The rows now in view show their text without fields; the focused row keeps its fields.
      expect(input(300, 2)).toBeNull();
      const plain = rowOf(300).querySelector('[data-cell="300-2"] .cell-plain') as HTMLElement;
      expect(plain.textContent).toBe("2");
      expect(rowOf(300).querySelector('[data-cell="300-0"] .cell-plain')!.textContent).toBe("Кладка 300");
      expect(rowOf(300).querySelector(".plain-select")!.textContent).toBe("Полная");
      expect(document.activeElement).toBe(input(5, 2));
      const waiting = plainRows().length;
      expect(waiting).toBeGreaterThan(10);

      // A press on the quantity's text: that field takes the focus, its figure selected, so a
      // typed 7 replaces the 2 of that line and never reaches the line that had the focus.
      const press = fireEvent.mouseDown(plain, { button: 0 });
      expect(press).toBe(false);
      const field = input(300, 2);
      expect(document.activeElement).toBe(field);
      expect([field.selectionStart, field.selectionEnd]).toEqual([0, 1]);
      fireEvent.change(field, { target: { value: "7" } });
      expect(lines()[300].quantity).toBe(7);
      expect(lines()[5].quantity).toBe(2);

      // The focused row's neighbours have their fields too. Still scrolling: no other row gets
      // its fields. Once it stops, a few rows a frame.
      const pressed = plainRows().length;
      expect(pressed).toBe(waiting - 3);
      act(() => void vi.advanceTimersByTime(16 * 3));
      expect(plainRows()).toHaveLength(pressed);
      act(() => void vi.advanceTimersByTime(200));
      act(() => void vi.advanceTimersByTime(16));
      expect(plainRows()).toHaveLength(pressed - ROWS_PER_FRAME);
      act(() => void vi.advanceTimersByTime(16 * 40));
      expect(plainRows()).toHaveLength(0);
      expect(input(300, 2).value).toBe("7");
    } finally {
      restore();
    }
  });

  it("Enter moves the focus within the key handler, from the line as it is after a pick", async () => {
    const fixedItem = testCatalogItem({
      id: 8,
      name: "Вывоз мусора",
      unit: null,
      default_price: 5000,
      line_type: "fixed",
      usage_count: 1,
    });
    installFakeHost({ search_memory: () => [fixedItem], save_to_global_memory: () => ({ id: 8, name: "x" }) });
    const { input, lines } = mount([line({ name: "" }), line({ name: "" }, 1)]);
    fireEvent.focus(input(0, 0));
    fireEvent.keyDown(input(0, 0), { key: "Enter" });
    expect(document.activeElement).toBe(input(0, 1));
    fireEvent.focus(input(1, 0));
    fireEvent.change(input(1, 0), { target: { value: "Вывоз" } });
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(screen.getByText("Вывоз мусора")).toBeInTheDocument();
    act(() => void fireEvent.keyDown(input(1, 0), { key: "Enter" }));
    expect(lines()[1]).toMatchObject({ line_type: "fixed", fixed_total: 5000 });
    expect(document.activeElement).toBe(input(1, 4));
  });

  it("a picked suggestion keeps the measured quantity; a priced line takes an entry only when the arrows chose it", async () => {
    const plaster = testCatalogItem({ id: 9, name: "Штукатурка стен", unit: "м²", default_price: 550, usage_count: 4 });
    installFakeHost({ search_memory: () => [plaster], save_to_global_memory: () => ({ id: 9, name: "x" }) });
    const { input, lines } = mount([
      line({ name: "", quantity: 25 }),
      line({ name: "Штукатурка стн", unit: "м²", quantity: 25, unit_price: 450 }, 1),
    ]);
    const typeName = async (row: number, text: string) => {
      fireEvent.focus(input(row, 0));
      fireEvent.change(input(row, 0), { target: { value: text } });
      await act(() => vi.advanceTimersByTimeAsync(250));
    };
    // A line without money of its own: Enter takes the first entry, the quantity stays.
    await typeName(0, "Штук");
    act(() => void fireEvent.keyDown(input(0, 0), { key: "Enter" }));
    expect(lines()[0]).toMatchObject({ name: "Штукатурка стен", unit: "м²", quantity: 25, unit_price: 550 });
    // A priced line whose name is corrected: Enter walks on and the crew's figures stay.
    await typeName(1, "Штукатурка стен");
    act(() => void fireEvent.keyDown(input(1, 0), { key: "Enter" }));
    expect(lines()[1]).toMatchObject({ name: "Штукатурка стен", quantity: 25, unit_price: 450 });
    await typeName(1, "Штукатурка сте");
    fireEvent.keyDown(input(1, 0), { key: "ArrowDown" });
    act(() => void fireEvent.keyDown(input(1, 0), { key: "Enter" }));
    expect(lines()[1]).toMatchObject({ name: "Штукатурка стен", catalog_item_id: 9, quantity: 25, unit_price: 550 });
  });

  it("digits typed after Enter and a quick click on another quantity land in that quantity, frames later too", async () => {
    installFakeHost({ save_to_global_memory: () => ({ id: 5, name: "x" }) });
    const priced = (i: number) => line({ name: `Штукатурка стен ${i}`, unit_price: 650 }, i);
    const { input, lines } = mount([priced(0), priced(1), priced(2)]);
    // Keys go wherever the focus is when they arrive, as the keyboard's do, over the selected text.
    const type = (text: string) => {
      const field = document.activeElement as HTMLInputElement;
      const [from, to] = [field.selectionStart ?? field.value.length, field.selectionEnd ?? field.value.length];
      fireEvent.change(field, { target: { value: field.value.slice(0, from) + text + field.value.slice(to) } });
      field.setSelectionRange(from + text.length, from + text.length);
    };
    const click = (field: HTMLInputElement) => {
      act(() => field.focus());
      field.select();
    };
    for (const [from, leave, to] of [
      // Quantity, Enter, and a click on the next row's quantity before any frame has passed.
      [0, ["Enter"], 1],
      // Quantity, Enter to the price, Enter on to the next row's name, then a click further down.
      [1, ["Enter", "Enter"], 2],
    ] as const) {
      click(input(from, 2));
      type("3");
      for (const key of leave) fireEvent.keyDown(document.activeElement!, { key });
      click(input(to, 2));
      type("1");
      await act(() => vi.advanceTimersByTimeAsync(100));
      type("7");
      expect(document.activeElement).toBe(input(to, 2));
      expect(lines()[to].quantity).toBe(17);
    }
    expect(lines().map((l) => [l.name, l.unit_price])).toEqual([0, 1, 2].map((i) => [`Штукатурка стен ${i}`, 650]));
  });

  it("printing draws every shown line from the list, without the trailing blank, until it ends", () => {
    installFakeHost({});
    const list = Array.from({ length: 40 }, (_, i) =>
      line({ name: `п ${i}`, category: i % 2 ? "material" : "work" }, i),
    );
    const { view } = mount([...list, line({ name: "" }, 40)], "work");
    const printed = () =>
      [...view.container.querySelectorAll(".print-table tbody tr")].map((r) =>
        [...r.querySelectorAll("td")].map((td) => td.textContent),
      );
    expect(printed()).toEqual([]);
    act(() => void window.dispatchEvent(new Event("vornex-print-start")));
    expect(printed()).toHaveLength(20);
    expect(printed()[1]).toEqual(["3", "п 2", "шт", "1", "0", "0,00"]);
    act(() => void window.dispatchEvent(new Event("vornex-print-end")));
    expect(view.container.querySelector(".print-table")).toBeNull();
  });

  it("Tab and Shift+Tab walk each row's fields in column order, past the chip, pencil, delete button and unit list", async () => {
    installFakeHost({ save_to_global_memory: () => ({ id: 0, name: "" }) });
    // The testing library waits on a real timer after each simulated key.
    vi.useRealTimers();
    const user = userEvent.setup({ delay: null });
    const { view, input } = mount(
      [
        line({ name: "Штукатурка", catalog_item_id: 5 }),
        line({ name: "Вывоз", line_type: "fixed", fixed_total: 100 }, 1),
        line({ name: "Раздел", line_type: "section" }, 2),
        line({ name: "" }, 3),
      ],
      "all",
      modePresets.private,
    );
    const header = [...view.container.querySelectorAll("thead th")].map((th) => th.textContent);
    // Where the focus is, as row and column title.
    const where = () => {
      const cell = document.activeElement?.closest("td");
      const row = cell?.closest("tr")?.dataset.rowIdx;
      return cell ? `${row} ${header[cell.cellIndex]}` : (document.activeElement?.textContent ?? "");
    };
    act(() => input(0, 0).focus());
    const walked = [where()];
    for (let i = 0; i < 13; i++) {
      await user.tab();
      walked.push(where());
      // The unit list is open while its field has the focus; its controls take no Tab stop.
      if (where().endsWith("Ед.")) expect(screen.getByLabelText("Полный список")).toHaveAttribute("tabindex", "-1");
    }
    expect(walked).toEqual([
      "0 Наименование",
      "0 Артикул",
      "0 Себест.",
      "0 Ед.",
      "0 Объем",
      "0 Цена",
      "0 Тип",
      "1 Наименование",
      "1 Артикул",
      "1 Себест.",
      "1 Сумма",
      "1 Тип",
      "2 Наименование",
      "3 Наименование",
    ]);
    const back = [where()];
    for (let i = 0; i < 13; i++) {
      await user.tab({ shift: true });
      back.push(where());
    }
    expect(back).toEqual(walked.reverse());
  });

  it("the delete button takes no Tab stop", () => {
    installFakeHost({});
    const { view } = mount([line({ name: "A" })]);
    expect(view.getByTitle("Удалить строку")).toHaveAttribute("tabindex", "-1");
  });

  it("the view stays where the user scrolled when lines come or go from outside (row menu, undo)", () => {
    const many = Array.from({ length: 60 }, (_, i) => line({ name: `Строка ${i}` }, i));
    const grid = (lines: EditorLine[]) => (
      <EstimateGrid
        lines={lines}
        onChange={() => undefined}
        objectName="Объект"
        categoryFilter="all"
        grandTotal={0}
        totalsCollapsed={false}
        onShowTotals={() => undefined}
      />
    );
    const view = render(grid(many));
    const scroller = view.container.querySelector(".editor-scroll") as HTMLDivElement;
    scroller.scrollTop = 900;
    fireEvent.scroll(scroller);
    view.rerender(grid([...many.slice(0, 31), line({ name: "Строка 30" }, 31), ...many.slice(31)]));
    expect(scroller.scrollTop).toBe(900);
    view.rerender(grid(many));
    expect(scroller.scrollTop).toBe(900);
  });

  it("after a line above is deleted, each row's fields, type select and Enter act on the row's own line", () => {
    installFakeHost({ search_memory: () => [], save_to_global_memory: () => testCatalogItem({ id: 0 }) });
    const { view, input, lines } = mount(["A", "B", "C"].map((name, i) => line({ name, quantity: i + 1 }, i)));
    const cQuantity = input(2, 2);
    fireEvent.click(view.container.querySelector('[data-row-idx="0"] button[title="Удалить строку"]')!);
    expect(lines().map((l) => l.name)).toEqual(["B", "C"]);
    // The row of C kept its fields; they now write to the line at its new position.
    expect(input(1, 2)).toBe(cQuantity);
    fireEvent.focus(cQuantity);
    fireEvent.change(cQuantity, { target: { value: "7" } });
    fireEvent.change(input(0, 0), { target: { value: "Бетон" } });
    const select = view.container.querySelector('[data-row-idx="1"] select') as HTMLSelectElement;
    fireEvent.change(select, { target: { value: "fixed" } });
    expect(lines().map((l) => [l.name, l.quantity, l.line_type])).toEqual([
      ["Бетон", 2, "full"],
      ["C", 7, "fixed"],
    ]);
    // Enter in the moved row's name goes to its own next field, the fixed sum.
    fireEvent.keyDown(input(1, 0), { key: "Enter" });
    expect(document.activeElement).toBe(input(1, 4));
  });

  it("the row menu offers the given actions only", () => {
    installFakeHost({});
    const { view, actions } = mount([line({ name: "A" })]);
    fireEvent.contextMenu(view.container.querySelector('[data-row-idx="0"]')!);
    expect(screen.getAllByRole("menuitem").map((b) => b.textContent)).toEqual(["Дублировать", "Копировать (TSV)"]);
    fireEvent.click(screen.getByText("Дублировать"));
    expect(actions.duplicate).toHaveBeenCalledWith(0);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("a right click on a unit opens the row menu alone: the unit's list, opened by the press's focus, closes", () => {
    installFakeHost({});
    const { input, lines } = mount([line({ name: "A", unit: "м" }), line({ name: "B" }, 1)]);
    // The press of a right click gives the field the focus before the menu is asked for.
    act(() => input(0, 1).focus());
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    fireEvent.contextMenu(input(0, 1));
    expect(screen.getByRole("menu")).toBeInTheDocument();
    // Nothing of the list is left over the menu to take a click meant for it.
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(lines()[0].unit).toBe("м");
  });

  it("the catalogue dialog's save keeps the measured quantity of the line it was opened for", async () => {
    installFakeHost({
      get_catalog_item: () =>
        testCatalogItem({ id: 4, name: "Кабель", unit: "м", default_price: 10, category: "material", usage_count: 1 }),
      save_catalog_item: ({ item }) => ({ ...(item as object), default_price: 12 }),
    });
    const { view, lines } = mount([line({ name: "Кабель", catalog_item_id: 4, quantity: 37.5 })]);
    fireEvent.click(view.getByTitle("Изменить в справочнике"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(async () => fireEvent.click(screen.getByText("Сохранить")));
    expect(lines()[0]).toMatchObject({ quantity: 37.5, unit_price: 12, catalog_item_id: 4 });
  });

  it("the catalogue dialog saved with its price untouched leaves the line's own price and unit", async () => {
    installFakeHost({
      get_catalog_item: () =>
        testCatalogItem({ id: 4, name: "Штукатурка", unit: "м2", default_price: 550, usage_count: 1 }),
      save_catalog_item: ({ item }) => item as object,
    });
    const { view, lines } = mount([
      line({ name: "Штукатурка", unit: "м²", catalog_item_id: 4, quantity: 45, unit_price: 350 }),
    ]);
    fireEvent.click(view.getByTitle("Изменить в справочнике"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.change(screen.getAllByDisplayValue("Штукатурка").at(-1)!, { target: { value: "Штукатурка стен" } });
    await act(async () => fireEvent.click(screen.getByText("Сохранить")));
    expect(lines()[0]).toMatchObject({ name: "Штукатурка стен", unit: "м²", quantity: 45, unit_price: 350 });
  });
});
