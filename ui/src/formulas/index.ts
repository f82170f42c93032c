export * from "./calcParams";
export * from "./lineFormula";
export * from "./recalculate";
export { FormulaBar } from "./FormulaBar";
export type { FormulaBarProps, OtherLine } from "./FormulaBar";
export { CalculatorsPanel, CalcNumberInput, OpeningsEditor } from "./CalculatorsPanel";
export type { CalculatorsPanelProps } from "./CalculatorsPanel";
export * from "./editorWiring";
