import { describe, expect, it } from "vitest";
import { CommandApi, errorText } from "./commands";
import { invoke } from "./bridge";
import { installFakeHost } from "../test/fakeHost";
import { testEstimate } from "../test/estimates";

const echo = (args: Record<string, unknown>) => args;

describe("CommandApi", () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["listEstimates", () => CommandApi.listEstimates(), "list_estimates", {}],
    ["createEstimate", () => CommandApi.createEstimate("Дом"), "create_estimate", { objectName: "Дом" }],
    ["listCatalog with text", () => CommandApi.listCatalog(""), "list_catalog", { query: "" }],
    ["listCatalog without text", () => CommandApi.listCatalog(), "list_catalog", { query: null }],
    ["mergeStandardCatalog", () => CommandApi.mergeStandardCatalog(), "merge_standard_catalog_cmd", {}],
    [
      "saveToGlobalMemory without updatePrice",
      () => CommandApi.saveToGlobalMemory("Грунт", "л", 120, "fixed", "material"),
      "save_to_global_memory",
      { name: "Грунт", unit: "л", price: 120, lineType: "fixed", category: "material", updatePrice: false },
    ],
    [
      "saveToGlobalMemory with a name only",
      () => CommandApi.saveToGlobalMemory("Грунт"),
      "save_to_global_memory",
      { name: "Грунт", unit: null, price: null, lineType: null, category: null, updatePrice: false },
    ],
    [
      "saveLinesToGlobalMemory",
      () =>
        CommandApi.saveLinesToGlobalMemory([
          { name: "Грунт", unit: null, price: 5, lineType: "full", category: "material", updatePrice: false },
        ]),
      "save_lines_to_global_memory",
      { lines: [{ name: "Грунт", unit: null, price: 5, lineType: "full", category: "material", updatePrice: false }] },
    ],
    [
      "saveEstimateChanges",
      () => CommandApi.saveEstimateChanges(testEstimate(3, []), [[7, 0]]),
      "save_estimate_changes",
      { payload: testEstimate(3, []), kept: [[7, 0]] },
    ],
    [
      "exportEstimatePdf without font",
      () => CommandApi.exportEstimatePdf(4, "/t/a.pdf"),
      "export_estimate_pdf",
      { id: 4, path: "/t/a.pdf", printFont: null },
    ],
    [
      "proposalPublish without token",
      () => CommandApi.proposalPublish({ title: "КП" }),
      "proposal_publish",
      { snapshot: { title: "КП" }, token: null },
    ],
    [
      "evaluateFormula",
      () => CommandApi.evaluateFormula("a*2", { a: 3 }),
      "evaluate_formula_cmd",
      { expr: "a*2", vars: { a: 3 } },
    ],
    ["openUrl", () => CommandApi.openUrl("https://x"), "open_external_url", { url: "https://x" }],
    ["writeUtf8", () => CommandApi.writeUtf8("/t/kp.html", "<p>"), "write_utf8", { path: "/t/kp.html", text: "<p>" }],
  ])("%s sends the command with its argument keys", async (_, call, command, args) => {
    const host = installFakeHost({ [command]: echo });
    await expect(call()).resolves.toEqual(args);
    expect(host.invoke).toHaveBeenCalledWith(command, args);
  });

  it("has one method per native command", () => {
    // The 30 of the command table, the editor's internal batch of memory calls, its internal
    // save of changed lines and its internal read of an estimate as rows.
    expect(Object.keys(CommandApi)).toHaveLength(33);
  });

  it("passes a command's error text through unchanged", async () => {
    installFakeHost();
    await expect(CommandApi.deleteEstimate(1)).rejects.toBe("Command delete_estimate not found");
  });

  it("rejects instead of throwing when there is no host", async () => {
    await expect(invoke("list_estimates")).rejects.toBe("Vornex host bridge is not available");
  });

  it("turns any rejection into text", () => {
    expect(errorText("база данных: locked")).toBe("база данных: locked");
    expect(errorText(new Error("boom"))).toBe("boom");
    expect(errorText(42)).toBe("42");
  });
});
