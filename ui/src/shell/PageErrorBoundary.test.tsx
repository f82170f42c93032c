import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router";
import { RouteTable } from "../RouteTable";
import { installFakeHost } from "../test/fakeHost";

// The help page's script chunk cannot be read, as when its file is missing from the build.
vi.mock("../pages/HelpPage", () => {
  throw new TypeError("Importing a module script failed.");
});

describe("a page whose script does not load", () => {
  afterEach(() => vi.restoreAllMocks());

  it("says so in the page area and leads back to the list, which works as ever", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    installFakeHost({ list_estimates: () => [] });
    render(
      <MemoryRouter initialEntries={["/help"]}>
        <RouteTable />
      </MemoryRouter>,
    );
    const shown = await screen.findByRole("alert");
    expect(shown).toHaveTextContent("Страница не открылась");
    expect(shown).not.toHaveTextContent("Importing a module script failed");
    // The window keeps its frame: the sidebar is there to go elsewhere too.
    expect(screen.getByText("Vornex")).toBeInTheDocument();

    await act(async () => {
      fireEvent.click(screen.getByText("К списку смет"));
    });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Сметы");
    expect(screen.queryByRole("alert")).toBeNull();

    // Another page still opens; the one that failed says so again.
    await act(async () => {
      fireEvent.click(screen.getByTitle("Настройки"));
    });
    expect(await screen.findByRole("heading", { level: 1, name: "Настройки" })).toBeInTheDocument();
    await act(async () => {
      fireEvent.click(screen.getByTitle("Справка"));
    });
    expect(await screen.findByRole("alert")).toHaveTextContent("Страница не открылась");
  });
});
