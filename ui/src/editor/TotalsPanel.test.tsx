import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import type { EstimateFooter } from "../api/types";
import { testFooter } from "../test/estimates";
import { TotalsPanel } from "./TotalsPanel";
import { computeEditorTotals } from "../lines/totals";

const baseFooter: EstimateFooter = testFooter(1, {
  markup_formula: "works * 0.1",
  extras_json: '[{"id":"a","label":"Подъём","amount":200,"enabled":true}]',
});

function mount(footer = baseFooter, markupError = "") {
  const changes: EstimateFooter[] = [];
  const totals = computeEditorTotals([], footer, 0);
  render(<TotalsPanel footer={footer} totals={totals} markupError={markupError} onChange={(f) => changes.push(f)} />);
  return changes;
}

describe("TotalsPanel", () => {
  it("shows the stored formula in Russian words and stores what is typed", () => {
    const changes = mount();
    const field = screen.getByPlaceholderText("например: (работы + доп) * 0.1") as HTMLInputElement;
    expect(field.value).toBe("работы * 0.1");
    fireEvent.change(field, { target: { value: "работы * 0.15" } });
    expect(changes.at(-1)?.markup_formula).toBe("работы * 0.15");
    expect(screen.getAllByText("Наценка")).toHaveLength(2);
  });

  it("deleting the last extra row stores null; a preset appends a row", () => {
    const changes = mount();
    fireEvent.click(screen.getByTitle("Удалить"));
    expect(changes.at(-1)?.extras_json).toBeNull();
    fireEvent.change(screen.getByTitle("Пресет"), { target: { value: "Проживание" } });
    expect(JSON.parse(changes.at(-1)!.extras_json!).map((r: { label: string }) => r.label)).toEqual([
      "Подъём",
      "Проживание",
    ]);
  });

  it("shows a formula error and no markup row; the print block lists enabled extras", () => {
    mount({ ...baseFooter, show_advance: true, advance: 50 }, "Неизвестная переменная");
    expect(screen.getByText("Ошибка формулы: Неизвестная переменная")).toBeInTheDocument();
    expect(screen.queryByText("Наценка")).toBeNull();
    const print = document.querySelector(".print-totals")!;
    expect(print.textContent).toContain("Подъём200");
    expect(print.textContent).toContain("Остаток к оплате");
  });

  // The panel as the page holds it: every footer it writes comes back as its input.
  function LivePanel({ initial, seen }: { initial: EstimateFooter; seen: EstimateFooter[] }) {
    const [footer, setFooter] = useState(initial);
    return (
      <TotalsPanel
        footer={footer}
        totals={computeEditorTotals([], footer, 0)}
        markupError=""
        onChange={(f) => {
          seen.push(f);
          setFooter(f);
        }}
      />
    );
  }

  it("keeps a cleared field and a typed minus while focused, so a discount can be typed over an amount", () => {
    const seen: EstimateFooter[] = [];
    render(<LivePanel initial={{ ...baseFooter, show_delivery: true, delivery: 300 }} seen={seen} />);
    const delivery = screen.getByLabelText("Доставка", { selector: "input[type=text]" }) as HTMLInputElement;
    delivery.focus();
    const shown = ["", "-", "-1", "-15", "-150,", "-150,5"].map((text) => {
      fireEvent.change(delivery, { target: { value: text } });
      return [delivery.value, seen.at(-1)?.delivery];
    });
    expect(shown).toEqual([
      ["", 0],
      ["-", 0],
      ["-1", -1],
      ["-15", -15],
      ["-150.", -150],
      ["-150.5", -150.5],
    ]);
    fireEvent.change(delivery, { target: { value: "" } });
    fireEvent.blur(delivery);
    expect(delivery.value).toBe("0");
    expect(seen.at(-1)?.delivery).toBe(0);
  });
});
