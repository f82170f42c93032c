import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router";
import { preloadPages, RouteTable } from "./RouteTable";
import { installFakeHost } from "./test/fakeHost";
import { testEstimate } from "./test/estimates";

async function renderAt(path: string, replies: Parameters<typeof installFakeHost>[0] = {}) {
  const host = installFakeHost(replies);
  const utils = render(
    <MemoryRouter initialEntries={[path]}>
      <RouteTable />
    </MemoryRouter>,
  );
  await act(async () => undefined);
  await act(async () => undefined);
  return { host, ...utils };
}

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;

describe("AppLayout", () => {
  // Pages other than the list come in their own chunks: read once, before the pages are shown.
  beforeAll(() => preloadPages(), 60_000);

  it.each([
    ["/", "Сметы"],
    ["/catalog", "Справочник"],
    ["/templates", "Шаблоны смет"],
    ["/help", "Руководство пользователя"],
    ["/settings", "Настройки"],
  ])("shows the page of %s", async (path, title) => {
    await renderAt(path);
    expect(heading()).toBe(title);
    expect(screen.getByText("Vornex")).toBeInTheDocument();
    expect(screen.getByText("0.2.0")).toBeInTheDocument();
  });

  it("opens help on F1, also from inside an input, and keeps one subscription per event", async () => {
    const { host } = await renderAt("/");
    const input = document.createElement("input");
    document.body.append(input);
    const inner = vi.fn();
    input.addEventListener("keydown", inner);
    await act(async () => {
      fireEvent.keyDown(input, { key: "F1" });
    });
    expect(heading()).toBe("Руководство пользователя");
    expect(inner).not.toHaveBeenCalled();
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(host.listenerCount("global-save")).toBe(1);
    input.remove();
  });

  it("marks the current section, the estimates list only on its own path", async () => {
    await renderAt("/templates");
    expect(screen.getByTitle("Шаблоны")).toHaveAttribute("aria-current", "page");
    expect(screen.getByTitle("Сметы")).not.toHaveAttribute("aria-current");
    expect(screen.getByTitle("Настройки")).not.toHaveAttribute("aria-current");
  });

  it("collapses the sidebar, hiding labels, version and recent files, and remembers it", async () => {
    localStorage.setItem(
      "kalvora.recent",
      JSON.stringify([
        { path: "/d/Дом.vrnx", name: "Дом", estimateId: 12, openedAt: "2024-03-01T09:05:07.123Z" },
        { path: "/d/old.vrnx", name: "Старый", openedAt: "2024-03-01T09:05:07.123Z" },
      ]),
    );
    const first = await renderAt("/");
    expect(screen.getByTitle("/d/Дом.vrnx")).toHaveAttribute("href", "/editor/12");
    expect(screen.getByTitle("/d/old.vrnx")).toHaveAttribute("href", "/");
    fireEvent.click(screen.getByTitle("Свернуть"));
    expect(localStorage.getItem("kalvora.sidebar")).toBe("1");
    first.unmount();

    await renderAt("/");
    expect(document.querySelector("aside")).toHaveClass("sidebar", "is-collapsed");
    expect(screen.queryByText("0.2.0")).toBeNull();
    expect(screen.queryByText("Недавние")).toBeNull();
    expect(screen.getByText("Разделы")).toHaveClass("sr-only");
    fireEvent.click(screen.getByTitle("Развернуть"));
    expect(localStorage.getItem("kalvora.sidebar")).toBe("0");
    expect(screen.getByText("Недавние")).toBeInTheDocument();
  });

  it("applies the settings on mount and again when the system appearance changes", async () => {
    let dark = false;
    const listeners: Array<() => void> = [];
    vi.stubGlobal("matchMedia", () => ({
      get matches() {
        return dark;
      },
      addEventListener: (_: string, fn: () => void) => listeners.push(fn),
      removeEventListener: () => undefined,
    }));
    localStorage.setItem("kalvora.settings", JSON.stringify({ uiSize: "regular" }));
    await renderAt("/");
    const html = document.documentElement;
    expect(html).toHaveClass("ui-regular");
    expect(html).not.toHaveClass("dark");
    dark = true;
    act(() => listeners.forEach((fn) => fn()));
    expect(html).toHaveClass("dark");
    vi.unstubAllGlobals();
  });

  it("a recent file whose estimate is gone says so, tells how to open it again and leaves the list", async () => {
    const recent = [
      { path: "/d/Дом.vrnx", name: "Дом", estimateId: 12, openedAt: "2024-03-01T09:05:07.123Z" },
      { path: "/d/Баня.vrnx", name: "Баня", estimateId: 13, openedAt: "2024-03-01T09:05:07.123Z" },
    ];
    localStorage.setItem("kalvora.recent", JSON.stringify(recent));
    localStorage.removeItem("kalvora.sidebar");
    await renderAt("/", {
      list_estimates: () => [],
      get_estimate: () => {
        throw "Query returned no rows";
      },
    });
    await act(async () => {
      fireEvent.click(screen.getByTitle("/d/Дом.vrnx"));
    });
    const shown = await screen.findByRole("alert");
    expect(shown).toHaveTextContent("Этой сметы больше нет");
    expect(shown).toHaveTextContent("«Открыть свой Excel»");
    expect(shown).toHaveTextContent("Файл: /d/Дом.vrnx");
    expect(shown).not.toHaveTextContent("Query returned no rows");
    // The stored list and the sidebar drop that entry at once; the other stays.
    expect(JSON.parse(localStorage.getItem("kalvora.recent") ?? "[]")).toEqual([recent[1]]);
    expect(screen.queryByTitle("/d/Дом.vrnx")).toBeNull();
    expect(screen.getByTitle("/d/Баня.vrnx")).toBeInTheDocument();
    await act(async () => {
      fireEvent.click(screen.getByText("К списку смет"));
    });
    expect(heading()).toBe("Сметы");
  });

  // The shortcut opens a file from any page: that page names the file until the import ends, and a
  // failed import leaves nothing behind, as the shortcut is silent.
  it.each([
    ["/catalog", "Ctrl+O in the window", "/d/Дом на Озёрной.xlsx", "import_estimate_xlsx", 42],
    ["/editor/5", "the system-wide shortcut", "/d/Дача.vrnx", "import_estimate_vrnx", "broken"],
  ])("on %s, a file opened by %s is named while its import runs", async (path, how, file, command, answer) => {
    let finish!: () => void;
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    const { host } = await renderAt(path, {
      get_estimate: ({ id }) => testEstimate(id as number, [{ id: 1, name: "Кладка" }]),
      "plugin:dialog|open": () => file,
      [command]: () =>
        new Promise(
          (resolve, reject) => (finish = () => (typeof answer === "number" ? resolve(answer) : reject(answer))),
        ),
    });
    await act(async () => {
      if (how.startsWith("Ctrl+O")) fireEvent.keyDown(window, { key: "o", code: "KeyO", ctrlKey: true });
      else host.emit("global-open");
    });
    const name = file.slice(3);
    expect(screen.getByRole("status")).toHaveTextContent(`Открывается «${name}»…`);
    await act(async () => finish());
    await act(async () => undefined);
    expect(screen.queryByText(/Открывается/)).toBeNull();
    const opened = typeof answer === "number" ? answer : 5;
    expect(screen.getByPlaceholderText("Название объекта")).toHaveValue(`Объект ${opened}`);
    expect(screen.queryByText("broken")).toBeNull();
    expect(alert).not.toHaveBeenCalled();
    alert.mockRestore();
  });

  it("keeps the recent entry when an estimate fails to load for another reason", async () => {
    const recent = [{ path: "/d/Дом.vrnx", name: "Дом", estimateId: 12, openedAt: "2024-03-01T09:05:07.123Z" }];
    localStorage.setItem("kalvora.recent", JSON.stringify(recent));
    await renderAt("/editor/12", {
      get_estimate: () => {
        throw "database is locked";
      },
    });
    expect(await screen.findByText("database is locked")).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem("kalvora.recent") ?? "[]")).toEqual(recent);
  });
});
