import { act, fireEvent, render, screen } from "@testing-library/react";
import { Profiler } from "react";
import { MemoryRouter, Route, Routes, useNavigate } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EstimateData } from "../api/types";
import { installFakeHost } from "../test/fakeHost";
import { testEstimate } from "../test/estimates";
import { resetEditorStore, useEstimateEditorStore } from "./editorStore";
import { EstimateEditorPage } from "./EstimateEditorPage";
import { EstimatesListPage } from "../pages/EstimatesListPage";

const estimate = (id: number, name = "Кладка"): EstimateData =>
  testEstimate(id, [{ id: 1, name, quantity: 2, unit_price: 3, catalog_item_id: 5 }]);

let go: (to: string) => void = () => undefined;
function Navigator() {
  go = useNavigate();
  return null;
}

/** Commits of the page since the last mount. */
let commits = 0;

async function mountAt(path: string) {
  commits = 0;
  render(
    <Profiler id="page" onRender={() => void (commits += 1)}>
      <MemoryRouter initialEntries={[path]}>
        <Navigator />
        <Routes>
          <Route path="/editor/:id" element={<EstimateEditorPage />} />
          <Route path="/" element={<EstimatesListPage />} />
          <Route path="*" element={<p>elsewhere</p>} />
        </Routes>
      </MemoryRouter>
    </Profiler>,
  );
  await act(() => vi.advanceTimersByTimeAsync(0));
}

beforeEach(() => {
  resetEditorStore();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame"] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("EstimateEditorPage", () => {
  it("after a failed load shows the error, not the estimate opened before", async () => {
    installFakeHost({ get_estimate: ({ id }) => (id === 1 ? estimate(1) : Promise.reject("Смета не найдена")) });
    await mountAt("/editor/1");
    expect(screen.getByPlaceholderText("Название объекта")).toHaveValue("Объект 1");
    await act(async () => go("/editor/2"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.queryByPlaceholderText("Название объекта")).toBeNull();
    expect(screen.getByText("Смета не найдена")).toBeInTheDocument();
  });

  it("an export stores the screen first and stops when that fails", async () => {
    const host = installFakeHost({
      get_estimate: () => estimate(1),
      save_to_global_memory: () => ({ id: 5, name: "x" }),
      save_estimate: () => Promise.reject("Диск переполнен"),
      "plugin:dialog|save": () => "/tmp/out.xlsx",
      export_estimate_xlsx: () => null,
    });
    await mountAt("/editor/1");
    fireEvent.change(screen.getByPlaceholderText("Название объекта"), { target: { value: "Новое имя" } });
    fireEvent.click(screen.getByText("Экспорт"));
    await act(async () => fireEvent.click(screen.getByText("Книга Excel")));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(host.callsOf("save_estimate")).toHaveLength(1);
    expect(host.callsOf("plugin:dialog|save")).toHaveLength(0);
    expect(screen.getByText("Диск переполнен")).toBeInTheDocument();
  });

  it("a dropped workbook is named while it imports and shows its error when that fails; other files are ignored", async () => {
    let fail!: (error: string) => void;
    const host = installFakeHost({
      get_estimate: () => estimate(1),
      import_estimate_xlsx: () => new Promise((_, reject) => (fail = reject)),
    });
    await mountAt("/editor/1");
    await act(async () => host.drag({ type: "drop", paths: ["/tmp/a.pdf", "/tmp/b.xlsx"], position: { x: 0, y: 0 } }));
    expect(host.callsOf("import_estimate_xlsx")).toHaveLength(0);
    expect(screen.queryByRole("status")).toBeNull();
    await act(async () => host.drag({ type: "drop", paths: ["/tmp/b.xlsx", "/tmp/a.pdf"], position: { x: 0, y: 0 } }));
    expect(host.callsOf("import_estimate_xlsx")).toEqual([{ path: "/tmp/b.xlsx" }]);
    expect(screen.getByRole("status")).toHaveTextContent("Открывается «b.xlsx»…");
    await act(async () => fail("Не похоже на смету"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText("Не похоже на смету")).toBeInTheDocument();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("a dropped exchange file is named while it imports, then opens", async () => {
    let finish!: (data: EstimateData) => void;
    const host = installFakeHost({
      get_estimate: ({ id }) => estimate(id as number),
      import_estimate_vrnx: () => new Promise((resolve) => (finish = resolve)),
    });
    await mountAt("/editor/1");
    await act(async () => host.drag({ type: "drop", paths: ["/d/Баня у реки.vrnx"], position: { x: 0, y: 0 } }));
    expect(screen.getByRole("status")).toHaveTextContent("Открывается «Баня у реки.vrnx»…");
    await act(async () => finish(estimate(9)));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByPlaceholderText("Название объекта")).toHaveValue("Объект 9");
  });

  it("the size field keeps 1 while 16 is typed and clamps when left", async () => {
    installFakeHost({ get_estimate: () => estimate(1) });
    await mountAt("/editor/1");
    const size = screen.getByLabelText("Размер") as HTMLInputElement;
    fireEvent.focus(size);
    fireEvent.change(size, { target: { value: "1" } });
    expect(size.value).toBe("1");
    fireEvent.change(size, { target: { value: "16" } });
    expect(useEstimateEditorStore.getState().data!.lines[0].format_json).toBe('{"size":16}');
    fireEvent.change(size, { target: { value: "99" } });
    fireEvent.blur(size);
    expect(useEstimateEditorStore.getState().data!.lines[0].format_json).toBe('{"size":24}');
  });

  it("Ctrl+C and Ctrl+Shift+C copy the focused row as tab-separated text", async () => {
    installFakeHost({ get_estimate: () => estimate(1) });
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    await mountAt("/editor/1");
    fireEvent.keyDown(window, { key: "c", code: "KeyC", ctrlKey: true });
    fireEvent.keyDown(window, { key: "C", code: "KeyC", ctrlKey: true, shiftKey: true });
    expect(writeText.mock.calls).toEqual([["Кладка\tшт\t2\t3\t\twork\tfull"], ["Кладка\tшт\t2\t3\t\twork\tfull"]]);
  });

  it("Ctrl+P prints as the ribbon's Печать does, also with the Russian layout", async () => {
    const host = installFakeHost({ get_estimate: () => estimate(1) });
    await mountAt("/editor/1");
    const titles: string[] = [];
    const onStart = () => titles.push(document.title);
    window.addEventListener("vornex-print-start", onStart);
    const english = new KeyboardEvent("keydown", { key: "p", code: "KeyP", ctrlKey: true, cancelable: true });
    await act(async () => void window.dispatchEvent(english));
    expect(english.defaultPrevented).toBe(true);
    await act(async () => void fireEvent.keyDown(window, { key: "з", code: "KeyP", ctrlKey: true }));
    await act(async () => fireEvent.click(screen.getByText("Печать")));
    window.removeEventListener("vornex-print-start", onStart);
    expect(host.print).toHaveBeenCalledTimes(3);
    expect(titles).toEqual(["Объект 1", "Объект 1", "Объект 1"]);
  });

  it("keeps the find counter's place whether it shows or not", async () => {
    const data = estimate(1);
    data.lines = Array.from({ length: 120 }, (_, i) => ({ ...data.lines[0], id: i + 1, sort_order: i, name: "стена" }));
    installFakeHost({ get_estimate: () => data });
    await mountAt("/editor/1");
    const slot = () => document.querySelector(".find-slot") as HTMLElement;
    const width = slot().style.minWidth;
    expect(width).toMatch(/^calc\(7ch /);
    expect(slot().textContent).toBe("");
    fireEvent.change(screen.getByPlaceholderText("Найти…"), { target: { value: "стена" } });
    expect(slot().textContent).toBe("1/120");
    expect(slot().style.minWidth).toBe(width);
  });

  it("find shows its label and Enter goes to the next hit; Ctrl+B bolds the focused row", async () => {
    const data = estimate(1);
    data.lines = ["стена 1", "стена 2", "пол"].map((name, i) => ({ ...data.lines[0], id: i + 1, sort_order: i, name }));
    installFakeHost({ get_estimate: () => data });
    await mountAt("/editor/1");
    const find = screen.getByPlaceholderText("Найти…");
    fireEvent.change(find, { target: { value: "стена" } });
    expect(screen.getByText("1/2")).toBeInTheDocument();
    fireEvent.keyDown(find, { key: "Enter" });
    expect(screen.getByText("2/2")).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "b", ctrlKey: true });
    expect(useEstimateEditorStore.getState().data!.lines[1]).toMatchObject({
      name_bold: true,
      format_json: '{"bold":true}',
    });
  });

  it("with a filter on, Enter in the find walks only the hits it shows; Ctrl+B then bolds a shown line", async () => {
    const data = estimate(1);
    data.lines = [
      ["Штукатурка стена", "work"],
      ["Кирпич стена", "material"],
      ["Монтаж стена", "work"],
      ["Блок стена", "material"],
    ].map(
      ([name, category], i) =>
        ({ ...data.lines[0], id: i + 1, sort_order: i, name, category }) as (typeof data.lines)[number],
    );
    installFakeHost({ get_estimate: () => data });
    await mountAt("/editor/1");
    fireEvent.click(screen.getByRole("button", { name: "Материалы" }));
    const find = screen.getByPlaceholderText("Найти…");
    fireEvent.change(find, { target: { value: "стена" } });
    fireEvent.keyDown(find, { key: "Enter" });
    expect(screen.getByText("2/4")).toBeInTheDocument();
    fireEvent.keyDown(find, { key: "Enter" });
    expect(screen.getByText("4/4")).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "b", ctrlKey: true });
    const bold = useEstimateEditorStore.getState().data!.lines.map((l) => !!l.name_bold);
    expect(bold.slice(0, 4)).toEqual([false, false, false, true]);
  });

  it("a catalogue link that a memory reply writes in is undone with the edit it follows", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "Date"] });
    const data = estimate(1);
    data.lines = [data.lines[0], { ...data.lines[0], id: 2, sort_order: 1, name: "Штукатурка", catalog_item_id: null }];
    installFakeHost({
      get_estimate: () => data,
      save_to_global_memory: ({ name }) => ({ id: name === "Кладка" ? 5 : 9, name }),
      save_lines_to_global_memory: ({ lines }) =>
        (lines as { name: string }[]).map((l, i) => ({ id: 20 + i, name: l.name })),
      save_estimate: ({ payload }) => payload,
    });
    await mountAt("/editor/1");
    const qty = (row: number) => document.querySelector(`[data-cell="${row}-2"] input`) as HTMLInputElement;
    fireEvent.focus(qty(1));
    fireEvent.change(qty(1), { target: { value: "7" } });
    // The row is left well after the edit: its memory reply links it.
    await act(() => vi.advanceTimersByTimeAsync(1000));
    fireEvent.focus(qty(0));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    const store = useEstimateEditorStore.getState;
    expect(store().data!.lines[1]).toMatchObject({ quantity: 7, catalog_item_id: 9 });
    fireEvent.keyDown(window, { key: "z", code: "KeyZ", ctrlKey: true });
    expect(store().data!.lines[1]).toMatchObject({ quantity: 2, catalog_item_id: null });
    expect(store().canUndo).toBe(false);
  });

  it("the autosave leaves the line in hand out of the memory, whichever of its cells has the focus", async () => {
    const host = installFakeHost({
      get_estimate: () => estimate(1),
      save_to_global_memory: ({ name }) => ({ id: 30, name }),
      save_lines_to_global_memory: ({ lines }) =>
        (lines as { name: string }[]).map((l, i) => ({ id: 40 + i, name: l.name })),
      save_estimate: ({ payload }) => payload,
    });
    await mountAt("/editor/1");
    const cell = (row: number, col: number) =>
      document.querySelector(`[data-cell="${row}-${col}"] input`) as HTMLInputElement;
    const typeInto = async (row: number, col: number, text: string) => {
      act(() => cell(row, col).focus());
      fireEvent.change(cell(row, col), { target: { value: text } });
      await act(() => vi.advanceTimersByTimeAsync(1000));
    };
    const remembered = (): Record<string, unknown>[] => [
      ...host.callsOf("save_to_global_memory").map((a) => a!),
      ...host.callsOf("save_lines_to_global_memory").flatMap((a) => a!.lines as Record<string, unknown>[]),
    ];
    // The blank line after the named one, filled in cell by cell with pauses the autosave runs in.
    await typeInto(1, 0, "Штукатурка стен");
    await typeInto(1, 1, "м²");
    await typeInto(1, 3, "650");
    expect(host.callsOf("save_estimate").length).toBeGreaterThan(0);
    expect(remembered().filter((r) => r.name === "Штукатурка стен")).toEqual([]);
    act(() => cell(0, 2).focus());
    await act(() => vi.advanceTimersByTimeAsync(1000));
    const records = remembered().filter((r) => r.name === "Штукатурка стен");
    expect(records.length).toBeGreaterThan(0);
    expect(records.map((r) => [r.unit, r.price])).toEqual(records.map(() => ["м²", 650]));
  });

  it("going to the list at once after typing stores the figure and remembers the line in hand; the list shows the new total", async () => {
    let stored = estimate(1);
    const host = installFakeHost({
      get_estimate: () => stored,
      save_to_global_memory: ({ name }) => ({ id: 5, name }),
      save_lines_to_global_memory: ({ lines }) => (lines as { name: string }[]).map((l) => ({ id: 5, name: l.name })),
      save_estimate: ({ payload }) => (stored = payload as EstimateData),
      list_estimates: () => [
        {
          ...stored.estimate,
          total: stored.lines.reduce((sum, l) => sum + (l.quantity ?? 0) * (l.unit_price ?? 0), 0),
        },
      ],
    });
    await mountAt("/editor/1");
    const price = document.querySelector(`[data-cell="0-3"] input`) as HTMLInputElement;
    act(() => price.focus());
    fireEvent.change(price, { target: { value: "450" } });
    await act(async () => go("/"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(stored.lines[0].unit_price).toBe(450);
    expect(host.callsOf("save_lines_to_global_memory").flatMap((a) => a!.lines as { price: number }[])).toEqual([
      expect.objectContaining({ name: "Кладка", price: 450 }),
    ]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText("900")).toBeInTheDocument();
  });

  it("names the alignment buttons in words and writes the chosen alignment into the focused row", async () => {
    installFakeHost({ get_estimate: () => estimate(1) });
    await mountAt("/editor/1");
    // By text, not by role: the accessible-name search over the whole editor is slow under load.
    const buttons = ["По левому краю", "По центру", "По правому краю"].map(
      (word) => screen.getByText(word).closest("button") as HTMLButtonElement,
    );
    expect(buttons.map((b) => b.textContent)).toEqual(["По левому краю", "По центру", "По правому краю"]);
    expect(buttons.map((b) => b.getAttribute("aria-pressed"))).toEqual(["true", "false", "false"]);
    fireEvent.click(buttons[1]);
    const line = useEstimateEditorStore.getState().data!.lines[0];
    expect(JSON.parse(line.format_json!)).toMatchObject({ align: "center" });
  });

  it("a section from the ribbon takes the focus with its heading selected", async () => {
    installFakeHost({ get_estimate: () => estimate(1), save_to_global_memory: () => ({ id: 5, name: "Кладка" }) });
    await mountAt("/editor/1");
    act(() => (document.querySelector('[data-cell="0-2"] input') as HTMLInputElement).focus());
    fireEvent.click(screen.getAllByText("Раздел").find((e) => e.tagName === "BUTTON")!);
    await act(() => vi.advanceTimersByTimeAsync(50));
    const heading = document.querySelector('[data-cell="2-0"] input') as HTMLInputElement;
    expect(heading.value).toBe("Новый раздел");
    expect(document.activeElement).toBe(heading);
    expect([heading.selectionStart, heading.selectionEnd]).toEqual([0, "Новый раздел".length]);
  });

  it("an undo that takes the focused line away leaves the focus on the row now in its place", async () => {
    installFakeHost({ get_estimate: () => estimate(1), save_to_global_memory: () => ({ id: 5, name: "Кладка" }) });
    await mountAt("/editor/1");
    const field = (row: number, col: number) =>
      document.querySelector(`[data-cell="${row}-${col}"] input`) as HTMLInputElement | null;
    // The trailing blank line is named, Enter through it appends another, and its quantity is focused.
    act(() => field(1, 0)!.focus());
    fireEvent.change(field(1, 0)!, { target: { value: "Ыщъ" } });
    for (const col of [0, 1, 2, 3]) fireEvent.keyDown(field(1, col)!, { key: "Enter" });
    await act(() => vi.advanceTimersByTimeAsync(50));
    act(() => field(2, 2)!.focus());
    expect(useEstimateEditorStore.getState().data!.lines).toHaveLength(3);
    await act(() => vi.advanceTimersByTimeAsync(500));
    fireEvent.keyDown(document.activeElement!, { key: "z", code: "KeyZ", ctrlKey: true });
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(useEstimateEditorStore.getState().data!.lines).toHaveLength(2);
    expect(document.activeElement).toBe(field(1, 2));
  });

  it("a line inserted above the focused one is drawn in one commit, and the page's focus stays on its line", async () => {
    const data = estimate(1);
    data.lines = ["A", "B", "C"].map((name, i) => ({ ...data.lines[0], id: i + 1, sort_order: i, name }));
    installFakeHost({ get_estimate: () => data, save_to_global_memory: () => ({ id: 0 }) });
    // Rows as tall as the window's, so the new row's height is the one the grid expected.
    vi.spyOn(HTMLTableRowElement.prototype, "offsetHeight", "get").mockReturnValue(32);
    await mountAt("/editor/1");
    act(() => (document.querySelector('[data-cell="1-0"] input') as HTMLInputElement).focus());
    fireEvent.contextMenu(document.querySelector('[data-row-idx="0"]')!);
    const before = commits;
    fireEvent.click(screen.getByText("Вставить выше"));
    expect(commits - before).toBe(1);
    const lines = () => useEstimateEditorStore.getState().data!.lines;
    expect(lines().map((l) => l.name)).toEqual(["", "A", "B", "C", ""]);
    // Ctrl+B acts on the focused line, B, now in row 2.
    fireEvent.keyDown(window, { key: "b", ctrlKey: true });
    expect(lines().map((l) => !!l.name_bold)).toEqual([false, false, true, false, false]);
  });
});
