import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { ExportMenu, exportMenuPlace } from "./ExportMenu";

describe("exportMenuPlace", () => {
  it.each([
    // Opens under the trigger, its right edge under the trigger's right edge.
    [{ top: 100, bottom: 130, right: 600 }, 800, { left: 360, top: 136 }],
    // Never closer than 8 px to the window's left.
    [{ top: 100, bottom: 130, right: 100 }, 800, { left: 8, top: 136 }],
    // Near the bottom it opens above the trigger.
    [{ top: 700, bottom: 730, right: 600 }, 800, { left: 360, top: 498 }],
    // Just fitting below stays below.
    [{ top: 560, bottom: 598, right: 600 }, 800, { left: 360, top: 604 }],
    // Above, but not higher than 8 px.
    [{ top: 120, bottom: 150, right: 600 }, 300, { left: 360, top: 8 }],
  ])("places the menu for trigger %j in a window %d high at %j", (rect, height, place) => {
    expect(exportMenuPlace(rect, height)).toEqual(place);
  });
});

describe("ExportMenu", () => {
  it("lists the kinds, hands on the chosen one and closes", () => {
    const onSelect = vi.fn();
    render(<ExportMenu onSelect={onSelect}>Экспорт</ExportMenu>);
    fireEvent.click(screen.getByRole("button", { name: "Экспорт" }));
    const items = screen.getAllByRole("menuitem");
    expect(items.map((item) => item.textContent)).toEqual([
      "Книга ExcelДля заказчика, с формулами",
      "PDFДля печати и заказчика",
      "VornexФайл для коллеги с приложением",
      "CSV (таблица)Точки с запятой, UTF-8",
    ]);
    fireEvent.click(items[1]);
    expect(onSelect).toHaveBeenCalledWith("pdf");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes on a press outside and on a second click of its trigger", () => {
    render(<ExportMenu onSelect={() => {}}>Экспорт</ExportMenu>);
    const trigger = screen.getByRole("button", { name: "Экспорт" });
    fireEvent.click(trigger);
    fireEvent.pointerDown(screen.getByRole("menu"));
    expect(screen.getByRole("menu")).toBeInTheDocument();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(trigger);
    fireEvent.click(trigger);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
