import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { loadSettings } from "../settings/settings";
import { installFakeHost } from "../test/fakeHost";
import { backupFileName, SettingsPage } from "./SettingsPage";

const open = (section: string) => fireEvent.click(screen.getByRole("button", { name: section }));

afterEach(() => vi.restoreAllMocks());

describe("SettingsPage", () => {
  it("stores and applies the theme at once", () => {
    render(<SettingsPage />);
    fireEvent.change(screen.getByLabelText("Тема"), { target: { value: "dark" } });
    expect(loadSettings().theme).toBe("dark");
    expect(document.documentElement).toHaveClass("dark");
  });

  // Clamping and rounding wait until the field is left: the typed text is never rewritten.
  it.each([
    ["30", 24, "24"],
    ["", 10, "10"],
    ["15.6", 16, "16"],
    ["14,5", 15, "15"],
  ])("a font size typed as %j stores %d and shows %j once the field is left", (typed, stored, shown) => {
    render(<SettingsPage />);
    open("Редактор");
    const field = screen.getByLabelText("Размер шрифта") as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: typed } });
    expect(loadSettings().defaultFontSize).toBe(13);
    expect(field.value).toBe(typed.replace(",", "."));
    fireEvent.blur(field);
    expect(loadSettings().defaultFontSize).toBe(stored);
    expect(field.value).toBe(shown);
    expect(document.documentElement.style.getPropertyValue("--estimate-font-size")).toBe(`${stored}px`);
  });

  it("a font size within bounds applies as typed, without passing through 10", () => {
    render(<SettingsPage />);
    open("Редактор");
    const field = screen.getByLabelText("Размер шрифта") as HTMLInputElement;
    fireEvent.focus(field);
    const sizes = ["1", "16"].map((text) => {
      fireEvent.change(field, { target: { value: text } });
      return loadSettings().defaultFontSize;
    });
    expect(sizes).toEqual([13, 16]);
    expect(field.value).toBe("16");
  });

  it("shows the preset layers of the chosen mode, read-only", () => {
    render(<SettingsPage />);
    open("Режим");
    fireEvent.change(screen.getByLabelText("Режим новых смет"), { target: { value: "private" } });
    const ticked = (label: string) => (screen.getByLabelText(label) as HTMLInputElement).checked;
    expect(
      ["Артикул и себестоимость", "Калькуляторы", "Коммерческое предложение", "РИМ и XML ГГЭ"].map(ticked),
    ).toEqual([true, true, true, false]);
    expect(screen.getByLabelText("РИМ и XML ГГЭ")).toBeDisabled();
    expect(loadSettings().defaultMode).toBe("private");
  });

  it("stores every change of the column list at once", () => {
    render(<SettingsPage />);
    open("Таблица");
    const sku = document.querySelector('[data-column="sku"]') as HTMLElement;
    fireEvent.click(within(sku).getByLabelText("Показывать"));
    fireEvent.click(within(sku).getByText("↑"));
    const stored = loadSettings().columns;
    expect(stored.slice(0, 3).map((c) => [c.id, c.visible])).toEqual([
      ["num", true],
      ["sku", false],
      ["name", true],
    ]);
  });

  it("proposes a backup dated by UTC and says nothing when the dialog is cancelled", async () => {
    expect(backupFileName(new Date("2026-03-01T23:30:00-05:00"))).toBe("kalvora-backup-2026-03-02.db");
    const host = installFakeHost({ "plugin:dialog|save": () => null });
    render(<SettingsPage />);
    open("Данные");
    fireEvent.click(screen.getByText("Сохранить резервную копию базы…"));
    await waitFor(() => expect(host.callsOf("plugin:dialog|save")).toHaveLength(1));
    const [{ options }] = host.callsOf("plugin:dialog|save") as [
      { options: { defaultPath: string; filters: unknown } },
    ];
    expect(options.defaultPath).toMatch(/^kalvora-backup-\d{4}-\d{2}-\d{2}\.db$/);
    expect(options.filters).toEqual([{ name: "SQLite", extensions: ["db"] }]);
    expect(host.callsOf("export_all_data")).toEqual([]);
    expect(screen.getByRole("status")).toHaveTextContent("");
  });

  it("restores only after yes and shows a failure with the command's text", async () => {
    const host = installFakeHost({
      "plugin:dialog|open": () => "/backups/old.db",
      import_all_data: () => {
        throw "file is not a database";
      },
    });
    vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    render(<SettingsPage />);
    open("Данные");
    fireEvent.click(screen.getByText("Восстановить из копии…"));
    // The question names the file that would replace the database.
    await waitFor(() =>
      expect(window.confirm).toHaveBeenCalledWith(
        "Заменить текущую базу копией «old.db»? Сметы на этом компьютере станут как в файле.",
      ),
    );
    expect(host.callsOf("import_all_data")).toEqual([]);
    fireEvent.click(screen.getByText("Восстановить из копии…"));
    await screen.findByText("Ошибка: file is not a database");
    expect(host.callsOf("import_all_data")).toEqual([{ path: "/backups/old.db" }]);
    open("Общие");
    expect(screen.getByLabelText("Тема")).toBeEnabled();
  });

  it("confirms a saved backup", async () => {
    installFakeHost({ "plugin:dialog|save": () => "/b/k.db", export_all_data: () => null });
    render(<SettingsPage />);
    open("Данные");
    fireEvent.click(screen.getByText("Сохранить резервную копию базы…"));
    await screen.findByText("Резервная копия сохранена.");
  });
});
