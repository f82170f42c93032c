import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { FormulaBar, type OtherLine } from "./FormulaBar";

const rowById = new Map([
  [10, 1],
  [20, 2],
  [30, 3],
]);
const others: OtherLine[] = [
  { id: 20, row: 2, name: "Штукатурка" },
  { id: 30, row: 3, name: "" },
];

function bar(formula: string, otherLines: OtherLine[] = others) {
  const onChange = vi.fn();
  render(<FormulaBar formula={formula} rowById={rowById} otherLines={otherLines} onChange={onChange} />);
  const chips = () =>
    within(screen.getByTestId("formula-chips"))
      .queryAllByText(/./)
      .filter((el) => el.classList.contains("formula-chip"));
  return { onChange, chips };
}

describe("FormulaBar", () => {
  it("shows the formula and hands every change on as typed", () => {
    const { onChange } = bar("стены");
    const input = screen.getByPlaceholderText("стены * 1.05");
    expect(input).toHaveValue("стены");
    fireEvent.change(input, { target: { value: "стены *  " } });
    expect(onChange).toHaveBeenCalledWith("стены *  ");
  });

  it("shows one chip per node in reading order, references by row, a gone line marked", () => {
    const { chips } = bar("-(стены + line:20.qty) * line:10.price / line:99.qty");
    expect(chips().map((c) => c.textContent)).toEqual([
      "-1",
      "*",
      "стены",
      "+",
      "строка2.колво",
      "*",
      "строка1.цена",
      "/",
      "строка99.колво",
    ]);
    const gone = chips()[8];
    expect(gone).toHaveAttribute("title", "Строка удалена");
    expect(gone).toHaveClass("line-through");
    expect(chips()[4]).not.toHaveAttribute("title");
  });

  it.each([
    ["", true],
    ["   ", true],
    ["(1 + 2", false],
    ["1,05,", false],
  ])("for %j shows no chips, and the hint only when blank", (formula, hint) => {
    const { chips } = bar(formula);
    expect(chips()).toHaveLength(0);
    expect(screen.queryByText("Блоки появятся после ввода формулы") !== null).toBe(hint);
  });

  it("reads the decimal comma, and tells where a comma cannot be read", () => {
    const { chips } = bar("стены * 1,05");
    expect(chips().map((c) => c.textContent)).toEqual(["стены", "*", "1.05"]);
    expect(screen.queryByRole("alert")).toBeNull();
    cleanup();
    bar("стены * ,05");
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Ошибка формулы: Запятая на 9-м знаке не читается: «стены * ,». Запятая ставится только между цифрами числа (0,1).",
    );
    cleanup();
    // Other faults stay unspoken while the formula is being typed.
    bar("(стены + 1");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["строка1 * 0,15", "«строка1» не читается: ссылку на строку ставит кнопка «строка1» под формулой."],
    [
      "стенны * 2",
      "«стенны» не читается: в формуле есть только L, W, H, периметр, пол, потолок, стены, бетон, опалубка, точки, кабель и ссылки на строки.",
    ],
    // Still being typed: "сте" may become "стены".
    ["сте", null],
    ["пол * 2", null],
  ])("for %j tells of a name no calculator gives: %j", (formula, told) => {
    bar(formula);
    if (told === null) expect(screen.queryByRole("alert")).toBeNull();
    else expect(screen.getByRole("alert")).toHaveTextContent(`Ошибка формулы: ${told}`);
  });

  it.each([
    ["+", "", "+ "],
    ["/", " стены ", "стены / "],
    ["стены", "", "стены"],
    ["стены", "2 ", "2 * стены"],
    ["строка2", "", "line:20.qty"],
    ["строка3", "стены", "стены * line:30.qty"],
  ])("button %s on %j sets %j", (label, formula, result) => {
    const { onChange } = bar(formula);
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(onChange).toHaveBeenCalledWith(result);
  });

  it("titles reference buttons with the line's name or its row, in a scrolling row", () => {
    bar("");
    expect(screen.getByRole("button", { name: "строка2" })).toHaveAttribute("title", "Штукатурка");
    expect(screen.getByRole("button", { name: "строка3" })).toHaveAttribute("title", "строка 3");
    expect(screen.getByTestId("formula-references").className).toMatch(/max-h-\S+ .*overflow-y-auto/);
  });

  it("a reference button set after the formula or the lines changed uses the new ones", () => {
    const onChange = vi.fn();
    const { rerender } = render(<FormulaBar formula="" rowById={rowById} otherLines={others} onChange={onChange} />);
    const moved = [{ id: 10, row: 1, name: "Кладка" }, ...others.slice(1)];
    rerender(<FormulaBar formula="2" rowById={rowById} otherLines={moved} onChange={onChange} />);
    expect(screen.queryByRole("button", { name: "строка2" })).toBeNull();
    expect(screen.getByRole("button", { name: "строка1" })).toHaveAttribute("title", "Кладка");
    fireEvent.click(screen.getByRole("button", { name: "строка1" }));
    expect(onChange).toHaveBeenLastCalledWith("2 * line:10.qty");
  });

  it("offers no reference row without other lines", () => {
    bar("", []);
    expect(screen.queryByTestId("formula-references")).toBeNull();
  });
});
