import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MemoryRouter } from "react-router";
import { HelpPage } from "./HelpPage";

describe("HelpPage", () => {
  it("opens with the focus in the search field and filters as you type", () => {
    render(
      <MemoryRouter>
        <HelpPage />
      </MemoryRouter>,
    );
    const field = screen.getByLabelText("Поиск по руководству");
    expect(field).toHaveFocus();
    expect(document.querySelectorAll("article")).toHaveLength(12);
    fireEvent.change(field, { target: { value: "SQLite" } });
    expect([...document.querySelectorAll("article")].map((a) => a.id)).toEqual(["offline"]);
    fireEvent.change(field, { target: { value: "zzz" } });
    expect(screen.getByText("Ничего не найдено. Попробуйте другое слово.")).toBeInTheDocument();
  });
});
