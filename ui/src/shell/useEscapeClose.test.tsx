import { useState, type ReactNode } from "react";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { CatalogItemDialog } from "../catalog/CatalogItemDialog";
import { ColumnsDialog } from "../inputs/ColumnsDialog";
import { ExportMenu } from "../exports/ExportMenu";
import { defaultColumns } from "../settings/columns";
import { testCatalogItem } from "../test/estimates";
import { installFakeHost } from "../test/fakeHost";

// A button that opens the dialog, as the grid's do; the dialog is gone once it calls close.
function Opener({ dialog }: { dialog: (close: () => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Открыть
      </button>
      {open && dialog(() => setOpen(false))}
    </>
  );
}

const item = testCatalogItem({ name: "Кирпич", default_price: 10, category: "material" });

describe("Escape closes what is open and the focus goes back", () => {
  it.each([
    [
      "the catalogue item dialog",
      (close: () => void) => <CatalogItemDialog itemId={1} onClose={close} onSaved={() => undefined} />,
      () => screen.findByDisplayValue("Кирпич"),
    ],
    [
      "the columns dialog",
      (close: () => void) => <ColumnsDialog columns={defaultColumns()} onChange={() => undefined} onClose={close} />,
      () => screen.findByText("Колонки сметы"),
    ],
  ])("%s", async (_name, dialog, shown) => {
    installFakeHost({ get_catalog_item: () => item });
    render(<Opener dialog={dialog} />);
    const opener = screen.getByText("Открыть");
    opener.focus();
    fireEvent.click(opener);
    await shown();
    // The keys go to the dialog, not to what is behind it.
    expect(document.activeElement).not.toBe(opener);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it("the export menu, with the focus back on its trigger", async () => {
    render(<ExportMenu onSelect={() => undefined}>Экспорт</ExportMenu>);
    const trigger = screen.getByRole("button", { name: "Экспорт" });
    fireEvent.click(trigger);
    screen.getAllByRole("menuitem")[2].focus();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(trigger).toHaveAttribute("aria-expanded", "false");
    await waitFor(() => expect(document.activeElement).toBe(trigger));
  });

  it("leaves the columns dialog embedded in the settings alone", () => {
    render(<ColumnsDialog embedded columns={defaultColumns()} onChange={() => undefined} />);
    const box = screen.getAllByPlaceholderText("Заголовок")[0];
    box.focus();
    const escape = fireEvent.keyDown(box, { key: "Escape" });
    expect(escape).toBe(true);
    expect(document.activeElement).toBe(box);
  });
});
