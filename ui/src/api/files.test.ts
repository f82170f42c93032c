import { describe, expect, it } from "vitest";
import { fileExtension, forceExtension, isExchangeFile, safeFileName } from "./files";

describe("fileExtension", () => {
  it.each([
    ["/home/u/Смета.VRNX", "vrnx"],
    ["C:\\Users\\u\\book.Xlsx", "xlsx"],
    ["/tmp/.vrnx", ""],
    ["/tmp/name.", ""],
    ["/tmp/noext", ""],
    ["/a.b/noext", ""],
    ["/tmp/.hidden.csv", "csv"],
    ["archive.tar.gz", "gz"],
    ["", ""],
  ])("of %s is %j", (path, ext) => expect(fileExtension(path)).toBe(ext));

  it("recognises exchange files by extension only", () => {
    expect(isExchangeFile("/x/Дом.vrnx")).toBe(true);
    expect(isExchangeFile("/x/vrnx")).toBe(false);
  });
});

describe("forceExtension", () => {
  it.each([
    ["a/b.tar.gz", "a/b.tar.pdf"],
    ["a/b", "a/b.pdf"],
    ["a/.b", "a/.b.pdf"],
    ["/home/u/report.txt", "/home/u/report.pdf"],
    ["C:\\x.y\\report", "C:\\x.y\\report.pdf"],
    ["report.pdf", "report.pdf"],
  ])("with pdf turns %s into %s", (path, result) => expect(forceExtension(path, "pdf")).toBe(result));
});

describe("safeFileName", () => {
  it.each([
    ["a/b:c.  ", "a b c"],
    ["", "smeta"],
    ["  ... ", "smeta"],
    ["COM1", "smeta-COM1"],
    ["lpt9", "smeta-lpt9"],
    ["com0", "com0"],
    ["console", "console"],
    ['Дом <"№5">\t\n|?*', "Дом №5"],
    ["Квартира\u0001 на\u001fМира", "Квартира на Мира"],
  ])("of %j is %j", (name, result) => expect(safeFileName(name)).toBe(result));

  it("keeps the first 120 characters", () => {
    expect(safeFileName("я".repeat(130))).toBe("я".repeat(120));
  });

  it("does not cut a character outside the basic plane in half", () => {
    const name = safeFileName("a".repeat(119) + "😀tail");
    expect(name).toBe("a".repeat(119));
  });
});
