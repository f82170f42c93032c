import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CatalogItem } from "../api/types";
import { CatalogItemDialog } from "../catalog/CatalogItemDialog";
import { defaultColumns, type GridColumn } from "../settings/columns";
import { testCatalogItem, testFooter } from "../test/estimates";
import { installFakeHost } from "../test/fakeHost";
import { TotalsPanel } from "../editor/TotalsPanel";
import { computeEditorTotals } from "../lines/totals";
import { ColumnsDialog } from "./ColumnsDialog";
import { inlineCompletion, NameInput } from "./NameInput";
import { NumericCell } from "./NumericCell";
import { UnitInput } from "./UnitInput";
import { LIST_ARM_MS } from "./useListArmed";

const item = (name: string, patch: Partial<CatalogItem> = {}) =>
  testCatalogItem({ name, unit: "м", default_price: 100, usage_count: 3, ...patch });

it.each([
  ["ка", "Кабель", "бель"],
  ["  Ка", "Кабель", "ль"],
  ["к", "Кабель", null],
  ["кабель", "Кабель", null],
  ["щи", "Кабель", null],
])("inlineCompletion(%j, %j) is %j", (typed, name, completion) => {
  expect(inlineCompletion(typed, name)).toBe(completion);
});

describe("NameInput", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function mount(
    found: CatalogItem[] = [
      item("Кабель ВВГ"),
      item("Кабель-канал", { unit: null, line_type: "fixed", usage_count: 0 }),
    ],
    initial = "",
    keepsFigures = false,
  ) {
    const host = installFakeHost({ search_memory: () => found });
    const changes: Array<[string, CatalogItem | undefined]> = [];
    const enter = vi.fn();
    const keys = vi.fn();
    function Cell() {
      const [value, setValue] = useState(initial);
      return (
        <NameInput
          value={value}
          onChange={(t, picked) => {
            changes.push([t, picked]);
            setValue(t);
          }}
          onEnter={enter}
          onKeyDown={keys}
          keepsFigures={keepsFigures}
        />
      );
    }
    render(<Cell />);
    return { host, changes, enter, keys, input: screen.getByPlaceholderText("Наименование") as HTMLInputElement };
  }
  const type = (input: HTMLInputElement, text: string) => fireEvent.change(input, { target: { value: text } });

  it("searches 200 ms after the second character; typing on cancels the earlier search", async () => {
    const { host, input } = mount();
    input.focus();
    type(input, "К");
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(host.callsOf("search_memory")).toHaveLength(0);
    type(input, "Ка");
    await act(() => vi.advanceTimersByTimeAsync(150));
    type(input, "Каб");
    await act(() => vi.advanceTimersByTimeAsync(199));
    expect(host.callsOf("search_memory")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(host.callsOf("search_memory")).toEqual([{ query: "Каб" }]);
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["Кабель ВВГ (м) ×3", "Кабель-канал Фикс. сумма"]);
    expect(options[0]).toHaveAttribute("aria-selected", "true");
  });

  it("Enter takes the highlighted entry, then moves on; arrows wrap", async () => {
    const { changes, enter, input } = mount();
    input.focus();
    type(input, "Каб");
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.keyDown(input, { key: "ArrowUp" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(changes.at(-1)).toEqual(["Кабель-канал", expect.objectContaining({ name: "Кабель-канал" })]);
    expect(input.value).toBe("Кабель-канал");
    expect(enter).toHaveBeenCalledOnce();
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("with the list closed Tab completes from the first suggestion; without a completion Tab goes on", async () => {
    const { changes, keys, input } = mount();
    input.focus();
    type(input, "каб");
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.querySelector(".name-completion")?.textContent).toBe("каб" + "ель ВВГ");
    fireEvent.keyDown(input, { key: "Tab" });
    expect(changes.at(-1)?.[1]?.name).toBe("Кабель ВВГ");
    expect(keys).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: "Tab" });
    expect(keys).toHaveBeenCalledOnce();
  });

  it("suggestions found for an earlier text take nothing: Enter and Tab typed before the next reply keep the name", async () => {
    const { changes, enter, keys, input } = mount();
    input.focus();
    type(input, "Ка");
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    // Typed on faster than the search: the entries found for "Ка" are not what the name says now.
    type(input, "Кад");
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(changes.at(-1)).toEqual(["Кад", undefined]);
    expect(input.value).toBe("Кад");
    expect(enter).toHaveBeenCalledOnce();
    // The same for the grey completion: it shows only what was found for the text it completes.
    type(input, "ка");
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.keyDown(input, { key: "Escape" });
    expect(document.querySelector(".name-completion")).not.toBeNull();
    type(input, "каб");
    expect(document.querySelector(".name-completion")).toBeNull();
    fireEvent.keyDown(input, { key: "Tab" });
    expect(changes.at(-1)).toEqual(["каб", undefined]);
    expect(keys).toHaveBeenCalledOnce();
    // Once the search for the text has answered, its entries take again.
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.keyDown(input, { key: "Enter" });
    expect(changes.at(-1)?.[1]?.name).toBe("Кабель ВВГ");
  });

  it("a reply arriving after the cell lost focus opens no list; keys while composing are ignored", async () => {
    const { enter, input } = mount();
    input.focus();
    type(input, "Каб");
    await act(() => vi.advanceTimersByTimeAsync(100));
    fireEvent.keyDown(input, { key: "Enter", isComposing: true });
    expect(enter).not.toHaveBeenCalled();
    input.blur();
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(screen.queryByRole("listbox")).toBeNull();
    input.focus();
    type(input, "Кабе");
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(LIST_ARM_MS));
    fireEvent.mouseDown(screen.getAllByRole("option")[1]);
    expect(input.value).toBe("Кабель-канал");
  });

  it("the focus alone opens no list, so Enter walking on takes nothing; ArrowDown asks for the list", async () => {
    const { host, changes, enter, keys, input } = mount(undefined, "Кабель ВВГ");
    input.focus();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(host.callsOf("search_memory")).toHaveLength(0);
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(enter).toHaveBeenCalledOnce();
    expect(changes).toEqual([]);
    // Arrived from the keyboard (the whole name selected), ArrowDown is the grid's.
    input.select();
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(keys).toHaveBeenCalledOnce();
    // With the caret in the name it asks at once; the first entry is marked, and Enter takes it.
    input.setSelectionRange(3, 3);
    fireEvent.keyDown(input, { key: "ArrowDown" });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(host.callsOf("search_memory")).toEqual([{ query: "Кабель ВВГ" }]);
    expect(screen.getAllByRole("option")[0]).toHaveAttribute("aria-selected", "true");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(changes).toEqual([["Кабель-канал", expect.objectContaining({ name: "Кабель-канал" })]]);
    expect(keys).toHaveBeenCalledOnce();
  });

  it("in a line holding its own money, Enter and Tab walk on from a corrected name; only an entry chosen is taken", async () => {
    const { changes, enter, keys, input } = mount(undefined, "Кабель ВГ", true);
    input.focus();
    type(input, "Кабель В");
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.getAllByRole("option").map((o) => o.getAttribute("aria-selected"))).toEqual(["false", "false"]);
    fireEvent.keyDown(input, { key: "Enter" });
    expect(enter).toHaveBeenCalledOnce();
    expect(changes).toEqual([["Кабель В", undefined]]);
    expect(input.value).toBe("Кабель В");
    // Closed with Escape, the list leaves no grey completion for Tab to take.
    type(input, "Кабель ВВ");
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.keyDown(input, { key: "Escape" });
    expect(document.querySelector(".name-completion")).toBeNull();
    fireEvent.keyDown(input, { key: "Tab" });
    expect(keys).toHaveBeenCalledOnce();
    expect(changes.map(([, picked]) => picked)).toEqual([undefined, undefined]);
    // The arrows choose, and Enter takes what was chosen.
    type(input, "Кабель");
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(changes.at(-1)).toEqual(["Кабель ВВГ", expect.objectContaining({ name: "Кабель ВВГ" })]);
  });

  it("a list that has just opened lets a press through to the cell beneath; once it has been seen, a press takes", async () => {
    const { changes, input } = mount([item("Штукатурка стен", { default_price: 1 })]);
    // The list opens over the rows below (as it does when Enter brings the focus to a named line).
    input.focus();
    type(input, "Штукатурка стен");
    changes.length = 0;
    await act(() => vi.advanceTimersByTimeAsync(200));
    const list = screen.getByRole("listbox");
    const pressed = (option: HTMLElement) => !fireEvent.mouseDown(option);
    // A click aimed at another row's quantity lands on the list a moment after it appeared.
    await act(() => vi.advanceTimersByTimeAsync(LIST_ARM_MS - 50));
    expect(list.style.pointerEvents).toBe("none");
    expect(pressed(screen.getByRole("option"))).toBe(false);
    expect(changes).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(list.style.pointerEvents).toBe("");
    expect(pressed(screen.getByRole("option"))).toBe(true);
    expect(changes.map(([, picked]) => picked?.default_price)).toEqual([1]);
  });
});

describe("UnitInput", () => {
  function mount(initial: string) {
    const keys = vi.fn();
    let value = initial;
    function Cell() {
      const [v, setV] = useState(initial);
      value = v;
      return <UnitInput value={v} onChange={setV} onKeyDown={keys} />;
    }
    render(<Cell />);
    return { keys, input: screen.getByLabelText("Единица измерения"), value: () => value };
  }

  it.each([
    ["м2", "м²"],
    ["шт", "шт"],
    ["рейсы", "рейсы"],
    ["г", "г"],
    ["см", "см"],
  ])("Enter after %j keeps the typed unit (as %j) and is passed on", (typed, unit) => {
    const { keys, input, value } = mount("");
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(value()).toBe(unit);
    expect(keys).toHaveBeenCalledOnce();
  });

  it.each([
    ["г", "кг"],
    ["см", "смена"],
  ])("Enter walking through a field holding %j keeps it; the arrows choose %j", (unit, chosen) => {
    const { keys, input, value } = mount(unit);
    fireEvent.focus(input);
    expect(screen.getAllByRole("option").filter((o) => o.getAttribute("aria-selected") === "true")).toEqual([]);
    fireEvent.keyDown(input, { key: "Enter" });
    expect(value()).toBe(unit);
    expect(keys).toHaveBeenCalledOnce();
    fireEvent.blur(input);
    fireEvent.focus(input);
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(value()).toBe(chosen);
  });

  it("keeps the arrows to its list, from no highlight to either end, and passes Escape on once closed", () => {
    const { keys, input } = mount("");
    fireEvent.focus(input);
    const selected = () => screen.queryAllByRole("option").filter((o) => o.getAttribute("aria-selected") === "true");
    expect(selected()).toEqual([]);
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(selected().map((o) => o.textContent)).toEqual(["маш-час"]);
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(selected().map((o) => o.textContent)).toEqual(["шт"]);
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    expect(keys).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: "Escape" });
    fireEvent.keyDown(input, { key: "Escape" });
    expect(keys).toHaveBeenCalledOnce();
  });

  it("a list opened as the field takes the focus lets a press through at first; once seen, a press takes", async () => {
    vi.useFakeTimers();
    try {
      const { input, value } = mount("");
      fireEvent.focus(input);
      const list = screen.getByRole("listbox");
      const pressed = (option: HTMLElement) => !fireEvent.mouseDown(option);
      await act(() => vi.advanceTimersByTimeAsync(LIST_ARM_MS - 50));
      expect(list.style.pointerEvents).toBe("none");
      expect(pressed(screen.getByText("шт"))).toBe(false);
      expect(value()).toBe("");
      await act(() => vi.advanceTimersByTimeAsync(50));
      expect(list.style.pointerEvents).toBe("");
      expect(pressed(screen.getByText("шт"))).toBe(true);
      expect(value()).toBe("шт");
    } finally {
      vi.useRealTimers();
    }
  });

  it("leaving a field holding м2 stores м²; the full-list choice is stored", () => {
    const { input, value } = mount("м2");
    fireEvent.focus(input);
    fireEvent.click(screen.getByLabelText("Полный список"));
    expect(localStorage.getItem("kalvora.unitCatalogExtended")).toBe("1");
    expect(screen.getAllByRole("option")).toHaveLength(96);
    fireEvent.blur(input);
    expect(value()).toBe("м²");
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("NumericCell", () => {
  it("keeps 1. and - while typed, refuses a second point, reads a comma as a point", () => {
    const stored: Array<number | null> = [];
    function Cell() {
      const [v, setV] = useState<number | null>(null);
      return (
        <NumericCell
          aria-label="q"
          value={v}
          onChange={(n) => {
            stored.push(n);
            setV(n);
          }}
        />
      );
    }
    render(<Cell />);
    const input = screen.getByLabelText("q") as HTMLInputElement;
    fireEvent.focus(input);
    for (const text of ["1", "1.", "1.5", "1.5.", "1,5", "-", ""]) fireEvent.change(input, { target: { value: text } });
    expect(stored).toEqual([1, 1, 1.5, 1.5, null, null]);
    fireEvent.change(input, { target: { value: "1." } });
    expect(input.value).toBe("1.");
    fireEvent.blur(input);
    expect(input.value).toBe("1");
  });
});

describe("number fields under the pointer", () => {
  const footer = testFooter(1, { show_materials: true, materials: 1500 });
  const numberFields: Array<[string, string, () => React.JSX.Element]> = [
    ["a grid cell", "q", () => <NumericCell aria-label="q" value={2024.93} onChange={() => undefined} />],
    [
      "the totals panel's materials addition",
      "Добавка к материалам",
      () => (
        <TotalsPanel
          footer={footer}
          totals={computeEditorTotals([], footer, 0)}
          markupError=""
          onChange={() => undefined}
        />
      ),
    ],
  ];
  it.each(numberFields)(
    "%s focused by a click selects its figure; a second click places the caret",
    (_, label, view) => {
      render(view());
      const field = screen.getByRole("textbox", { name: label }) as HTMLInputElement;
      // The click's own caret placement is prevented: a figure typed next replaces the one shown.
      expect(fireEvent.mouseDown(field)).toBe(false);
      expect(document.activeElement).toBe(field);
      expect([field.selectionStart, field.selectionEnd]).toEqual([0, field.value.length]);
      expect(field.value).not.toBe("");
      expect(fireEvent.mouseDown(field)).toBe(true);
      expect(fireEvent.mouseDown(field, { button: 2 })).toBe(true);
    },
  );

  it.each(numberFields)(
    "%s refuses a stray letter before it goes in, keeping the figure selected for the next key",
    (_, label, view) => {
      render(view());
      const field = screen.getByRole("textbox", { name: label }) as HTMLInputElement;
      fireEvent.mouseDown(field);
      const shown = field.value;
      const insert = (data: string) =>
        field.dispatchEvent(
          new InputEvent("beforeinput", { data, inputType: "insertText", bubbles: true, cancelable: true }),
        );
      // "ю" is where the point is on a Russian keyboard.
      for (const stray of ["ю", "a", "1.2.", " "]) expect(insert(stray)).toBe(false);
      expect(field.value).toBe(shown);
      expect([field.selectionStart, field.selectionEnd]).toEqual([0, shown.length]);
      for (const fine of ["7", ",", "-", ".5"]) expect(insert(fine)).toBe(true);
      field.setSelectionRange(shown.length, shown.length);
      expect(insert("5")).toBe(true);
      expect(insert(".")).toBe(!shown.includes("."));
    },
  );
});

describe("CatalogItemDialog", () => {
  it("labels a fixed item's price Сумма and does not save without a name", async () => {
    const host = installFakeHost({
      get_catalog_item: () => item("Вывоз", { line_type: "fixed" }),
      save_catalog_item: ({ item: i }) => i,
    });
    const saved = vi.fn();
    render(<CatalogItemDialog itemId={1} onClose={() => undefined} onSaved={saved} />);
    expect(screen.getByText("Загрузка…")).toBeInTheDocument();
    const name = await screen.findByLabelText("Наименование");
    expect(screen.getByText("Сумма")).toBeInTheDocument();
    fireEvent.change(name, { target: { value: "  " } });
    fireEvent.click(screen.getByText("Сохранить"));
    expect(host.callsOf("save_catalog_item")).toHaveLength(0);
    fireEvent.change(name, { target: { value: "Вывоз мусора" } });
    await act(async () => fireEvent.click(screen.getByText("Сохранить")));
    // The item as read goes with the saved one, so the line can tell what the dialog changed.
    expect(saved).toHaveBeenCalledWith(
      expect.objectContaining({ name: "Вывоз мусора", usage_count: 3 }),
      expect.objectContaining({ name: "Вывоз" }),
    );
  });

  it("lets the user close it when the item cannot be read", async () => {
    installFakeHost({ get_catalog_item: () => Promise.reject("Позиция не найдена") });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const close = vi.fn();
    render(<CatalogItemDialog itemId={1} onClose={close} onSaved={() => undefined} />);
    fireEvent.click(await screen.findByText("Закрыть"));
    expect(close).toHaveBeenCalled();
  });
});

describe("ColumnsDialog", () => {
  it("never hides num or name, disables ↑ on the first row, hands on whole lists", () => {
    let columns: GridColumn[] = defaultColumns();
    const change = vi.fn((next: GridColumn[]) => (columns = next));
    render(<ColumnsDialog columns={columns} onChange={change} onClose={() => undefined} />);
    const boxes = screen.getAllByLabelText("Показывать");
    expect(boxes[0]).toBeDisabled();
    expect(boxes[1]).toBeDisabled();
    expect(screen.getAllByText("↑")[0]).toBeDisabled();
    fireEvent.click(screen.getAllByText("↓")[0]);
    expect(columns.map((c) => c.id).slice(0, 2)).toEqual(["name", "num"]);
    fireEvent.click(screen.getByText("Сбросить"));
    expect(columns).toEqual(defaultColumns());
  });
});
