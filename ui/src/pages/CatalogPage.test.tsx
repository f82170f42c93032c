import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CatalogItem, LineType } from "../api/types";
import { testCatalogItem } from "../test/estimates";
import { installFakeHost } from "../test/fakeHost";
import { CatalogPage } from "./CatalogPage";

const item = (id: number, name: string, line_type: LineType = "full", category = "work") =>
  testCatalogItem({ id, name, unit: "м²", default_price: 100, line_type, category, usage_count: 2 });

function setup(items: CatalogItem[], replies: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const host = installFakeHost({ list_catalog: () => items, ...replies });
  render(<CatalogPage />);
  return host;
}

const answer = (...answers: boolean[]) => {
  const spy = vi.spyOn(window, "confirm");
  answers.forEach((a) => spy.mockReturnValueOnce(a));
  return spy;
};
const search = () => screen.getByPlaceholderText("Поиск");

afterEach(() => vi.restoreAllMocks());

describe("CatalogPage", () => {
  it("lists once for the last text typed within the wait, and everything when the field is cleared", async () => {
    const host = setup([item(1, "Кирпич")]);
    expect(screen.getByText("Загрузка…")).toBeInTheDocument();
    fireEvent.change(search(), { target: { value: "кир" } });
    fireEvent.change(search(), { target: { value: " кирп " } });
    await screen.findByText("Кирпич");
    expect(host.callsOf("list_catalog")).toEqual([{ query: "кирп" }]);
    fireEvent.change(search(), { target: { value: "" } });
    await waitFor(() => expect(host.callsOf("list_catalog")).toEqual([{ query: "кирп" }, { query: null }]));
  });

  it("draws a window of a long catalogue that follows the scroll, the rest stood in for by its height", async () => {
    setup(Array.from({ length: 10_000 }, (_, i) => item(i + 1, `Позиция ${i}`)));
    await screen.findByText("Позиция 0");
    const drawn = () => [...document.querySelectorAll(".catalog-table tbody tr:not([aria-hidden])")];
    const spacers = () => [...document.querySelectorAll<HTMLElement>('.catalog-table tbody tr[aria-hidden="true"]')];
    expect(drawn().length).toBeGreaterThan(20);
    expect(drawn().length).toBeLessThan(100);
    const rowHeight = 28;
    expect(spacers().map((r) => r.style.height)).toEqual(["0px", `${(10_000 - drawn().length) * rowHeight}px`]);
    const body = document.querySelector<HTMLElement>(".page-body")!;
    await act(async () => {
      // The test page has no layout: the body says how far it is scrolled, and the table body
      // moves up by as much.
      Object.defineProperty(body, "scrollTop", { value: 5_000 * rowHeight, configurable: true });
      const table = document.querySelector(".catalog-table tbody")!;
      vi.spyOn(table, "getBoundingClientRect").mockReturnValue(new DOMRect(0, -body.scrollTop, 800, 0));
      body.dispatchEvent(new Event("scroll"));
    });
    await screen.findByText("Позиция 5000");
    expect(screen.queryByText("Позиция 0")).toBeNull();
    const [above, below] = spacers().map((r) => parseFloat(r.style.height));
    expect(above + below + drawn().length * rowHeight).toBe(10_000 * rowHeight);
  });

  it("lists nothing once the page is left before the wait is over", async () => {
    const host = installFakeHost({ list_catalog: () => [] });
    const { unmount } = render(<CatalogPage />);
    unmount();
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(host.callsOf("list_catalog")).toEqual([]);
  });

  it("filters the loaded items without asking again and counts shown against loaded", async () => {
    const items = [
      item(1, "Выезд", "fixed"),
      item(2, "Кран", "fixed", "equipment"),
      item(3, "Стяжка"),
      item(4, "Доставка", "fixed"),
    ];
    const host = setup(items);
    await screen.findByText("4 поз.");
    fireEvent.change(screen.getByLabelText("Фильтр по типу"), { target: { value: "fixed" } });
    expect(screen.getByText("3 / 4 поз.")).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("Фильтр по категории"), { target: { value: "material" } });
    expect(screen.getByText("Ничего не найдено")).toBeInTheDocument();
    expect(host.callsOf("list_catalog")).toHaveLength(1);
  });

  it("saves a new item with an emptied price as 0 and ignores a blank name", async () => {
    const host = setup([], { save_catalog_item: ({ item }) => item });
    await screen.findByText("Ничего не найдено");
    fireEvent.click(screen.getByText("+ Добавить"));
    const name = screen.getByLabelText("Наименование");
    fireEvent.change(name, { target: { value: "   " } });
    fireEvent.click(screen.getByText("Сохранить"));
    expect(host.callsOf("save_catalog_item")).toEqual([]);
    fireEvent.change(name, { target: { value: "Грунтовка " } });
    fireEvent.change(screen.getByLabelText("Тип"), { target: { value: "fixed" } });
    const price = screen.getByLabelText("Сумма");
    fireEvent.change(price, { target: { value: "" } });
    fireEvent.click(screen.getByText("Сохранить"));
    await waitFor(() => expect(host.callsOf("save_catalog_item")).toHaveLength(1));
    expect(host.callsOf("save_catalog_item")[0]).toEqual({
      item: { name: "Грунтовка ", unit: "шт", default_price: 0, line_type: "fixed", category: "work" },
    });
    await waitFor(() => expect(screen.queryByText("Сохранить")).toBeNull());
  });

  it("reads a decimal comma in the price: 180,5 is saved as 180.5", async () => {
    const host = setup([], { save_catalog_item: ({ item }) => item });
    await screen.findByText("Ничего не найдено");
    fireEvent.click(screen.getByText("+ Добавить"));
    fireEvent.change(screen.getByLabelText("Наименование"), { target: { value: "Клей" } });
    const price = screen.getByLabelText("Цена");
    fireEvent.focus(price);
    for (const text of ["180", "180,", "180,5"]) fireEvent.change(price, { target: { value: text } });
    expect(price).toHaveValue("180.5");
    fireEvent.click(screen.getByText("Сохранить"));
    await waitFor(() => expect(host.callsOf("save_catalog_item")).toHaveLength(1));
    expect(host.callsOf("save_catalog_item")[0]).toMatchObject({ item: { name: "Клей", default_price: 180.5 } });
  });

  it("deletes only after yes, without a reload, and closes the editor of that item", async () => {
    const host = setup([item(1, "Кирпич"), item(2, "Цемент")], { delete_catalog_item: () => null });
    await screen.findByText("Кирпич");
    const asked = answer(false, true);
    const row = () => screen.getByText("Кирпич").closest("tr") as HTMLElement;
    fireEvent.click(within(row()).getByText("Изменить"));
    fireEvent.click(within(row()).getByText("Удалить"));
    await act(async () => undefined);
    // The question names the item it deletes.
    expect(asked).toHaveBeenCalledWith("Удалить позицию «Кирпич»?");
    expect(host.callsOf("delete_catalog_item")).toEqual([]);
    fireEvent.click(within(row()).getByText("Удалить"));
    await waitFor(() => expect(screen.queryByText("Кирпич")).toBeNull());
    expect(host.callsOf("delete_catalog_item")).toEqual([{ id: 1 }]);
    expect(host.callsOf("list_catalog")).toHaveLength(1);
    expect(screen.queryByText("Сохранить")).toBeNull();
    expect(screen.getByText("1 поз.")).toBeInTheDocument();
  });

  it("shows a failed deletion and lists again", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const host = setup([item(1, "Кирпич")], {
      delete_catalog_item: () => {
        throw "database is locked";
      },
    });
    await screen.findByText("Кирпич");
    answer(true);
    fireEvent.click(screen.getByText("Удалить"));
    await waitFor(() => expect(alert).toHaveBeenCalledWith("database is locked"));
    await waitFor(() => expect(host.callsOf("list_catalog")).toHaveLength(2));
    expect(screen.getByText("Кирпич")).toBeInTheDocument();
  });

  it("reports an import and lists the whole catalogue whatever is searched", async () => {
    const host = setup([item(1, "Кирпич")], {
      "plugin:dialog|open": () => "/tmp/прайс.csv",
      import_catalog_xlsx: () => [10, 2],
    });
    fireEvent.change(search(), { target: { value: "кир" } });
    await screen.findByText("Кирпич");
    fireEvent.click(screen.getByText("Импорт Excel/CSV"));
    await screen.findByText("загружено 10, пропущено 2");
    expect(host.callsOf("import_catalog_xlsx")).toEqual([{ path: "/tmp/прайс.csv" }]);
    expect(host.callsOf("plugin:dialog|open")).toEqual([
      { options: { filters: [{ name: "Excel и CSV", extensions: ["xlsx", "csv"] }], multiple: false } },
    ]);
    await waitFor(() => expect(host.callsOf("list_catalog")).toEqual([{ query: "кир" }, { query: null }]));
  });

  it("shows a failed import and keeps the list", async () => {
    setup([item(1, "Кирпич")], {
      "plugin:dialog|open": () => "/tmp/x.xlsx",
      import_catalog_xlsx: () => {
        throw "Command import_catalog_xlsx not found";
      },
    });
    await screen.findByText("Кирпич");
    fireEvent.click(screen.getByText("Импорт Excel/CSV"));
    await screen.findByText("Command import_catalog_xlsx not found");
    expect(screen.getByText("Кирпич")).toBeInTheDocument();
  });

  it("names the file while its import runs and leaves no earlier result beside a failure", async () => {
    let fail: (error: unknown) => void = () => undefined;
    const paths = ["/tmp/прайс.xlsx", "/home/прораб/Старый прайс.csv"];
    const replies = [[3, 0], null];
    const host = setup([item(1, "Кирпич")], {
      "plugin:dialog|open": () => paths.shift(),
      import_catalog_xlsx: () => replies.shift() ?? new Promise((_, reject) => (fail = reject)),
    });
    await screen.findByText("Кирпич");
    const button = screen.getByText("Импорт Excel/CSV");
    fireEvent.click(button);
    await screen.findByText("загружено 3, пропущено 0");

    fireEvent.click(button);
    const busy = await screen.findByRole("status");
    expect(busy).toHaveTextContent("Импорт «Старый прайс.csv»…");
    expect(button).toBeDisabled();
    expect(screen.queryByText("загружено 3, пропущено 0")).toBeNull();
    fail("Файл не в кодировке UTF-8, его не прочитать.");
    await screen.findByText("Файл не в кодировке UTF-8, его не прочитать.");
    expect(screen.queryByRole("status")).toBeNull();
    expect(button).toBeEnabled();
    expect(screen.queryByText(/загружено/)).toBeNull();
    expect(host.callsOf("import_catalog_xlsx")).toHaveLength(2);
  });

  it("merges the standard catalogue only after yes and says when nothing was missing", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const host = setup([], { merge_standard_catalog_cmd: () => 0 });
    await screen.findByText("Ничего не найдено");
    answer(false, true);
    fireEvent.click(screen.getByText("Дополнить стандартным"));
    await act(async () => undefined);
    expect(host.callsOf("merge_standard_catalog_cmd")).toEqual([]);
    fireEvent.click(screen.getByText("Дополнить стандартным"));
    await waitFor(() => expect(alert).toHaveBeenCalledWith("Все стандартные позиции уже есть"));
  });

  it("writes nothing when the export dialog is closed", async () => {
    const host = setup([], { "plugin:dialog|save": () => null, export_catalog_xlsx: () => null });
    await screen.findByText("Ничего не найдено");
    fireEvent.click(screen.getByText("Экспорт Excel"));
    await waitFor(() => expect(host.callsOf("plugin:dialog|save")).toHaveLength(1));
    expect(host.callsOf("plugin:dialog|save")[0]).toEqual({
      options: { defaultPath: "справочник.xlsx", filters: [{ name: "Excel", extensions: ["xlsx"] }] },
    });
    expect(host.callsOf("export_catalog_xlsx")).toEqual([]);
  });

  it.each([
    ["/home/u/прайс", "/home/u/прайс.xlsx"],
    ["/home/u/прайс.xlsx", "/home/u/прайс.xlsx"],
    ["/home/u/прайс.csv", "/home/u/прайс.xlsx"],
  ])("exports to %j as %j: the workbook always has its extension", async (chosen, written) => {
    const host = setup([], { "plugin:dialog|save": () => chosen, export_catalog_xlsx: () => null });
    await screen.findByText("Ничего не найдено");
    fireEvent.click(screen.getByText("Экспорт Excel"));
    await waitFor(() => expect(host.callsOf("export_catalog_xlsx")).toEqual([{ path: written }]));
  });

  it("opens the form above the scrolling list with its first field focused; Escape closes it and gives the focus back", async () => {
    setup([item(1, "Кирпич"), item(2, "Цемент")]);
    await screen.findByText("Цемент");
    const edit = within(screen.getByText("Цемент").closest("tr") as HTMLElement).getByText("Изменить");
    edit.focus();
    fireEvent.click(edit);
    const name = screen.getByDisplayValue("Цемент");
    // Outside the list's scrolling body: in view however far down the row was.
    expect(name.closest(".page-body")).toBeNull();
    expect(name.closest(".catalog-editor")).not.toBeNull();
    expect(document.activeElement).toBe(name);

    fireEvent.keyDown(name, { key: "Escape" });
    expect(screen.queryByDisplayValue("Цемент")).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(edit));
  });

  it("leaves Escape to an open unit list first, then closes the form", async () => {
    setup([item(1, "Кирпич")]);
    await screen.findByText("Кирпич");
    fireEvent.click(screen.getByText("Изменить"));
    const unit = screen.getByDisplayValue("м²");
    unit.focus();
    fireEvent.keyDown(unit, { key: "ArrowDown" });
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    fireEvent.keyDown(unit, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByDisplayValue("Кирпич")).toBeInTheDocument();
    fireEvent.keyDown(unit, { key: "Escape" });
    expect(screen.queryByDisplayValue("Кирпич")).toBeNull();
  });
});
