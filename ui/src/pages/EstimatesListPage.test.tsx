import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, Route, Routes, useParams } from "react-router";
import { readRecentFiles } from "../storage/recentFiles";
import { saveSettings } from "../settings/settings";
import { testEstimate } from "../test/estimates";
import { installFakeHost } from "../test/fakeHost";
import { EstimatesListPage } from "./EstimatesListPage";

const summary = (id: number, object_name: string) => ({
  id,
  object_name,
  created_at: "2024-03-01T09:05:07Z",
  updated_at: "2024-03-01T09:05:07Z",
  total: 1234.5,
  mode: "simple",
});
const created = (id: number, object_name: string) => testEstimate(id, [], { object_name });

function Editor() {
  return <p>editor {useParams().id}</p>;
}

function setup(replies: Record<string, (args: Record<string, unknown>) => unknown>) {
  const host = installFakeHost(replies);
  render(
    <MemoryRouter>
      <Routes>
        <Route index element={<EstimatesListPage />} />
        <Route path="editor/:id" element={<Editor />} />
      </Routes>
    </MemoryRouter>,
  );
  return host;
}

afterEach(() => vi.restoreAllMocks());

describe("EstimatesListPage", () => {
  it("creates «Новая смета» for a blank name, from an unknown default template with one blank line", async () => {
    saveSettings({ defaultTemplate: "retired" });
    const host = setup({
      list_estimates: () => [],
      create_estimate: ({ objectName }) => created(12, objectName as string),
      save_estimate: ({ payload }) => payload,
    });
    await screen.findByText("С чего начать");
    const input = screen.getByPlaceholderText("Название объекта");
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    await screen.findByText("editor 12");
    expect(host.callsOf("create_estimate")).toEqual([{ objectName: "Новая смета" }]);
    const [{ payload }] = host.callsOf("save_estimate") as [{ payload: { lines: unknown[] } }];
    expect(payload.lines).toEqual([
      {
        estimate_id: 12,
        sort_order: 0,
        line_type: "full",
        name: "",
        unit: "шт",
        quantity: 1,
        unit_price: 0,
        category: "work",
      },
    ]);
  });

  it("builds the example from the finishing template", async () => {
    const host = setup({
      list_estimates: () => [],
      create_estimate: ({ objectName }) => created(3, objectName as string),
      save_estimate: ({ payload }) => payload,
    });
    fireEvent.click(await screen.findByText("Пример сметы"));
    await screen.findByText("editor 3");
    expect(host.callsOf("create_estimate")).toEqual([{ objectName: "Пример: отделка квартиры" }]);
    expect((host.callsOf("save_estimate")[0] as { payload: { lines: unknown[] } }).payload.lines).toHaveLength(10);
  });

  it("shows a failed listing in place of the silence, with the empty-list panel", async () => {
    setup({
      list_estimates: () => {
        throw "no such table: estimates";
      },
    });
    await screen.findByText("no such table: estimates");
    expect(screen.getByText("С чего начать")).toBeInTheDocument();
  });

  it("deletes only after yes and then lists again", async () => {
    let rows = [summary(1, "Дом"), summary(2, "Баня")];
    const host = setup({
      list_estimates: () => rows,
      delete_estimate: ({ id }) => {
        rows = rows.filter((r) => r.id !== id);
        return null;
      },
    });
    const row = () => screen.getByText("Дом").closest("tr") as HTMLElement;
    await screen.findByText("Дом");
    vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    fireEvent.click(within(row()).getByText("Удалить"));
    // The question names the object whose estimate it deletes.
    await waitFor(() => expect(window.confirm).toHaveBeenCalledWith("Удалить смету «Дом»?"));
    expect(host.callsOf("delete_estimate")).toEqual([]);
    fireEvent.click(within(row()).getByText("Удалить"));
    await waitFor(() => expect(screen.queryByText("Дом")).toBeNull());
    expect(host.callsOf("delete_estimate")).toEqual([{ id: 1 }]);
    expect(host.callsOf("list_estimates")).toHaveLength(2);
    expect(screen.getByText("Баня")).toBeInTheDocument();
  });

  it("«Открыть свой Excel» opens on a filter that shows workbooks and exchange files, then opens the workbook", async () => {
    const host = setup({
      list_estimates: () => [summary(1, "Дом")],
      "plugin:dialog|open": () => "/d/Смета.xlsx",
      import_estimate_xlsx: () => 42,
    });
    fireEvent.click(await screen.findByText("Открыть свой Excel"));
    await screen.findByText("editor 42");
    expect(host.callsOf("plugin:dialog|open")).toEqual([
      {
        options: {
          multiple: false,
          filters: [
            { name: "Excel и Vornex", extensions: ["xlsx", "vrnx"] },
            { name: "Vornex", extensions: ["vrnx"] },
            { name: "Excel", extensions: ["xlsx"] },
          ],
        },
      },
    ]);
    expect(host.callsOf("import_estimate_xlsx")).toEqual([{ path: "/d/Смета.xlsx" }]);
  });

  it.each([
    ["vrnx", "/out/Дом.vrnx", "export_estimate_vrnx", [{ path: "/out/Дом.vrnx", name: "Дом", estimateId: 1 }]],
    ["pdf", "/out/Дом.pdf", "export_estimate_pdf", []],
  ])(
    "exports as %s and records only an exchange file among the recent files",
    async (kind, chosen, command, recent) => {
      const host = setup({
        list_estimates: () => [summary(1, "Дом")],
        "plugin:dialog|save": () => chosen,
        [command]: () => null,
      });
      fireEvent.click(await screen.findByText("Экспорт"));
      const labels: Record<string, string> = { vrnx: "Vornex", pdf: "PDF" };
      fireEvent.click(screen.getByText(labels[kind]));
      await waitFor(() => expect(host.callsOf(command)).toHaveLength(1));
      expect(host.callsOf(command)[0]).toMatchObject({ id: 1, path: chosen });
      await waitFor(() => expect(readRecentFiles().map(({ openedAt: _, ...rest }) => rest)).toEqual(recent));
    },
  );

  it("shows an export the native side cannot do yet", async () => {
    setup({ list_estimates: () => [summary(1, "Дом")], "plugin:dialog|save": () => "/out/Дом.csv" });
    fireEvent.click(await screen.findByText("Экспорт"));
    fireEvent.click(screen.getByText("CSV (таблица)"));
    await screen.findByText("Command export_estimate_csv not found");
  });

  it("names the file while it is opened", async () => {
    let finish: (id: unknown) => void = () => undefined;
    const host = setup({
      list_estimates: () => [summary(1, "Дача")],
      "plugin:dialog|open": () => "/tmp/Дом на Озёрной.xlsx",
      import_estimate_xlsx: () => new Promise((resolve) => (finish = resolve)),
    });
    await screen.findByText("Дача");
    fireEvent.click(screen.getByText("Открыть свой Excel"));
    const busy = await screen.findByRole("status");
    expect(busy).toHaveTextContent("Открывается «Дом на Озёрной.xlsx»…");
    expect(screen.getByText("Открыть свой Excel")).toBeDisabled();
    finish(7);
    await screen.findByText("editor 7");
    expect(host.callsOf("import_estimate_xlsx")).toEqual([{ path: "/tmp/Дом на Озёрной.xlsx" }]);
  });

  it("shows why an open failed", async () => {
    setup({
      list_estimates: () => [summary(1, "Дача")],
      "plugin:dialog|open": () => "/tmp/сломан.xlsx",
      import_estimate_xlsx: () => {
        throw "not a valid XLSX workbook: Not a zip archive";
      },
    });
    await screen.findByText("Дача");
    fireEvent.click(screen.getByText("Открыть свой Excel"));
    await screen.findByText("not a valid XLSX workbook: Not a zip archive");
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByText("Открыть свой Excel")).toBeEnabled();
  });

  it("opens the copy made for a new object", async () => {
    const host = setup({
      list_estimates: () => [summary(1, "Дом")],
      duplicate_estimate: () => created(8, "Дом - новый объект"),
    });
    fireEvent.click(await screen.findByText("Новый объект"));
    await screen.findByText("editor 8");
    expect(host.callsOf("duplicate_estimate")).toEqual([{ id: 1 }]);
  });
});
