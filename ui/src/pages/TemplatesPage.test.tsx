import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router";
import { loadSettings } from "../settings/settings";
import { testEstimate } from "../test/estimates";
import { installFakeHost } from "../test/fakeHost";
import { TemplatesPage } from "./TemplatesPage";

const created = testEstimate(4, [], { object_name: "Новая смета" });

function setup(replies: Record<string, (args: Record<string, unknown>) => unknown>) {
  const host = installFakeHost(replies);
  render(
    <MemoryRouter>
      <Routes>
        <Route index element={<TemplatesPage />} />
        <Route path="editor/:id" element={<p>editor</p>} />
      </Routes>
    </MemoryRouter>,
  );
  return host;
}
const card = (name: string) => screen.getByText(name).closest(".template-card") as HTMLElement;

describe("TemplatesPage", () => {
  it("moves the default badge at once", () => {
    setup({});
    expect(within(card("Стандартная смета")).getByText("По умолчанию")).toBeInTheDocument();
    fireEvent.click(within(card("Электрика")).getByText("Сделать по умолчанию"));
    expect(screen.getAllByText("По умолчанию")).toHaveLength(1);
    expect(within(card("Электрика")).getByText("По умолчанию")).toBeInTheDocument();
    expect(loadSettings().defaultTemplate).toBe("electric");
  });

  it("makes a template the default when an estimate is created from it", async () => {
    const host = setup({ create_estimate: () => created, save_estimate: ({ payload }) => payload });
    fireEvent.click(within(card("Фундамент")).getByText("Создать смету"));
    await screen.findByText("editor");
    expect(loadSettings().defaultTemplate).toBe("foundation");
    expect((host.callsOf("save_estimate")[0] as { payload: { lines: unknown[] } }).payload.lines).toHaveLength(12);
  });

  it("keeps the default and shows why when the creation fails", async () => {
    setup({
      create_estimate: () => {
        throw "database is locked";
      },
    });
    fireEvent.click(within(card("Сантехника")).getByText("Создать смету"));
    await screen.findByText("database is locked");
    expect(loadSettings().defaultTemplate).toBe("default");
    await waitFor(() => expect(within(card("Сантехника")).getByText("Создать смету")).toBeEnabled());
  });
});
