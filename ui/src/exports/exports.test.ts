import { describe, expect, it, vi } from "vitest";
import { exportEstimate, exportKinds, printEstimate, printTitle, runExport } from "./exports";
import { installFakeHost } from "../test/fakeHost";

const ok = () => null;

describe("exportEstimate", () => {
  it("suggests the object name with the format's extension and forces that extension", async () => {
    const host = installFakeHost({ "plugin:dialog|save": () => "/home/u/report.txt", export_estimate_pdf: ok });
    await expect(exportEstimate(7, "Дом", "pdf")).resolves.toBe("/home/u/report.pdf");
    expect(host.callsOf("plugin:dialog|save")[0]).toEqual({
      options: { defaultPath: "Дом.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] },
    });
    expect(host.callsOf("export_estimate_pdf")[0]).toEqual({
      id: 7,
      path: "/home/u/report.pdf",
      printFont: "Times New Roman",
    });
  });

  it("does nothing when the dialog is cancelled", async () => {
    const host = installFakeHost({ "plugin:dialog|save": () => null });
    await expect(exportEstimate(7, "Дом", "xlsx")).resolves.toBeNull();
    expect(host.callsOf("export_estimate_xlsx")).toHaveLength(0);
  });

  it("rejects an unknown format before asking for a path", async () => {
    const host = installFakeHost();
    await expect(exportEstimate(7, "Дом", "docx")).rejects.toBe("Неизвестный формат файла");
    expect(host.invoke).not.toHaveBeenCalled();
  });

  it("rejects with the command's error text", async () => {
    installFakeHost({
      "plugin:dialog|save": () => "/ro/x.csv",
      export_estimate_csv: () => {
        throw "Permission denied (os error 13)";
      },
    });
    await expect(exportEstimate(1, "", "csv")).rejects.toBe("Permission denied (os error 13)");
  });
});

describe("runExport", () => {
  it.each([
    ["vrnx", "export_estimate_vrnx", { id: 2, path: "/p" }],
    ["xlsx", "export_estimate_xlsx", { id: 2, path: "/p" }],
    ["csv", "export_estimate_csv", { id: 2, path: "/p" }],
    ["pdf", "export_estimate_pdf", { id: 2, path: "/p", printFont: "PT Serif" }],
  ])("%s calls %s", async (kind, command, args) => {
    localStorage.setItem("kalvora.settings", JSON.stringify({ printFont: "PT Serif" }));
    const host = installFakeHost({ [command]: ok });
    await runExport(kind, 2, "/p");
    expect(host.invoke).toHaveBeenCalledWith(command, args);
  });

  it("lists the four formats in menu order", () => {
    expect(exportKinds.map((k) => `${k.kind}.${k.ext}`)).toEqual(["xlsx.xlsx", "pdf.pdf", "vrnx.vrnx", "csv.csv"]);
  });
});

describe("printing", () => {
  it.each([
    ['Дом: "А/Б" 50%?', "Дом- -А-Б- 50--"],
    ["  ", "Смета"],
    ["a<b>|c*\\", "a-b--c--"],
  ])("printTitle(%j) is %j", (text, title) => expect(printTitle(text)).toBe(title));

  it("titles the document for printing and restores the title once the host is done", async () => {
    const host = installFakeHost();
    document.title = "Vornex";
    host.print.mockImplementation(async () => {
      expect(document.title).toBe("Смета-1");
    });
    printEstimate("Смета/1");
    expect(host.print).toHaveBeenCalledOnce();
    await Promise.resolve();
    await Promise.resolve();
    expect(document.title).toBe("Vornex");
  });

  it("without a host, restores the title once at afterprint", () => {
    document.title = "Vornex";
    const print = vi.spyOn(window, "print").mockImplementation(() => undefined);
    printEstimate("Дом");
    expect(document.title).toBe("Дом");
    window.dispatchEvent(new Event("afterprint"));
    expect(document.title).toBe("Vornex");
    document.title = "Other";
    window.dispatchEvent(new Event("afterprint"));
    expect(document.title).toBe("Other");
    print.mockRestore();
  });
});
