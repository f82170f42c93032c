export * from "./calcParams";
export * from "./lineFormula";
export * from "./recalculate";
