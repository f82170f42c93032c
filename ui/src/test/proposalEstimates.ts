// Estimates for the proposal tests.
import type { EstimateData, EstimateLine } from "../api/types";
import { testEstimateHeader, testFooter, testLine } from "./estimates";

export const line = (over: Partial<EstimateLine>): EstimateLine =>
  testLine({ id: 1, estimate_id: 7, name: "Работа", ...over });

export const estimateData = (lines: EstimateLine[], kp_json: string | null = null): EstimateData => ({
  estimate: testEstimateHeader(7, { object_name: "Дом", mode: "private", kp_json }),
  lines,
  footer: testFooter(7),
});
