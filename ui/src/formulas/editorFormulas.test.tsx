import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EstimateData, EstimateLine, EstimateMode } from "../api/types";
import { EstimateEditorPage } from "../editor/EstimateEditorPage";
import { resetEditorStore, useEstimateEditorStore } from "../editor/editorStore";
import { installFakeHost } from "../test/fakeHost";
import { testEstimate } from "../test/estimates";

const room = (H: number) => JSON.stringify({ room: { L: 4, W: 3, H, doors: [{ w: 0.8, h: 2, count: 1 }] } });

const stamp = "2026-01-01T00:00:00Z";
const stored = (mode: EstimateMode, lines: Partial<EstimateLine>[]): EstimateData =>
  testEstimate(
    1,
    lines.map((l) => ({ unit: "м2", ...l })),
    { object_name: "Квартира", created_at: stamp, updated_at: stamp, mode, calc_params_json: room(2.5) },
  );

async function openEditor(data: EstimateData) {
  installFakeHost({ get_estimate: () => structuredClone(data), evaluate_formula_cmd: () => 0 });
  render(
    <MemoryRouter initialEntries={["/editor/1"]}>
      <Routes>
        <Route path="/editor/:id" element={<EstimateEditorPage />} />
      </Routes>
    </MemoryRouter>,
  );
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(screen.getByDisplayValue("Квартира")).toBeInTheDocument();
}

const quantities = () => useEstimateEditorStore.getState().data!.lines.map((l) => l.quantity);
const qtyField = (row: number) => document.querySelector<HTMLInputElement>(`[data-cell="${row}-2"] input`)!;
const focusRow = (row: number) => fireEvent.focus(qtyField(row));
const formulaField = () => screen.getByPlaceholderText("стены * 1.05");

// Timers are fake so that no autosave runs behind the checks.
beforeEach(() => {
  resetEditorStore();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame"] });
});
afterEach(() => {
  vi.useRealTimers();
  resetEditorStore();
});

// The whole page renders on every step: on a busy machine that takes longer than the default.
describe("formulas on the editor page", { timeout: 30_000 }, () => {
  const twoSaved = [
    { id: 11, name: "Штукатурка стен" },
    { id: 12, name: "Грунтовка" },
  ];

  it("feeds the calculators into a line, lets another follow it, and follows a height change", async () => {
    await openEditor(stored("private", twoSaved));
    focusRow(0);
    fireEvent.change(formulaField(), { target: { value: "стены * 1.05" } });
    expect(qtyField(0)).toHaveValue("35.07");

    focusRow(1);
    fireEvent.click(screen.getByRole("button", { name: "строка1" }));
    expect(formulaField()).toHaveValue("line:11.qty");
    expect(within(screen.getByTestId("formula-chips")).getByText("строка1.колво")).toBeInTheDocument();
    expect(quantities()).toEqual([35.07, 35.07, 1]);

    fireEvent.change(screen.getByLabelText("Высота H"), { target: { value: "3" } });
    expect(quantities()).toEqual([42.42, 42.42, 1]);
    expect(qtyField(1)).toHaveValue("42.42");
  });

  it("does not recalculate on load or undo", async () => {
    // Stored quantities that the formulas would change stay as they were read.
    await openEditor(stored("private", [{ id: 11, name: "Стены", formula: "стены", quantity: 5 }]));
    expect(quantities()).toEqual([5, 1]);
    fireEvent.change(screen.getByLabelText("Высота H"), { target: { value: "3" } });
    expect(quantities()).toEqual([40.4, 1]);
    act(() => useEstimateEditorStore.getState().undo());
    expect(quantities()).toEqual([5, 1]);
    expect(useEstimateEditorStore.getState().data!.estimate.calc_params_json).toBe(room(2.5));
  });

  it("shows neither the bar nor the panel without the calculators layer", async () => {
    await openEditor(stored("simple", twoSaved));
    expect(screen.queryByPlaceholderText("стены * 1.05")).toBeNull();
    expect(screen.queryByText("Калькуляторы")).toBeNull();
  });
});
