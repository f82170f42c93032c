import { describe, expect, it } from "vitest";
import { findLabel } from "./EstimateEditorPage";
import { blankLine, type EditorLine } from "../lines/lineModel";
import {
  duplicateLine,
  fillDownPatch,
  findLines,
  insertLineAbove,
  insertLineBelow,
  isTrailingBlankLine,
  rowAsTsv,
} from "./lineOps";
import { nameCellStyle, parseRowFormat, rowFillStyle, serializeRowFormat, toggleRowBold } from "./rowFormat";
import { clampZoom, readStoredZoom } from "./zoom";

const line = (patch: Partial<EditorLine>): EditorLine => ({ ...blankLine(1, 0), ...patch });

describe("row formats", () => {
  it.each([
    ["not JSON", "{", {}],
    ["not an object", "[1]", {}],
    [
      "badly typed keys dropped",
      '{"font":5,"size":"12","bold":"yes","fill":null,"align":"justify","x":1}',
      { fill: null },
    ],
    [
      "well typed",
      '{"font":"Arial","size":14,"bold":true,"italic":false,"fill":"#FEF3C7","align":"center"}',
      { font: "Arial", size: 14, bold: true, italic: false, fill: "#FEF3C7", align: "center" },
    ],
  ])("parseRowFormat: %s", (_, text, format) => {
    expect(parseRowFormat(text)).toEqual(format);
  });

  it.each([
    [{ align: "left" as const }, null],
    [{ bold: false, italic: false, fill: null, font: "" }, null],
    [
      { align: "right" as const, italic: true, size: 12, font: "Arial" },
      '{"font":"Arial","size":12,"italic":true,"align":"right"}',
    ],
  ])("serializeRowFormat %j", (format, text) => {
    expect(serializeRowFormat(format)).toBe(text);
  });

  it("toggleRowBold flips the name's and the format's bold together", () => {
    const once = toggleRowBold(line({ format_json: '{"italic":true}' }));
    expect(once).toMatchObject({ name_bold: true, format_json: '{"bold":true,"italic":true}' });
    expect(toggleRowBold(line({ name_bold: false, format_json: '{"bold":true}' }))).toMatchObject({
      name_bold: false,
      format_json: null,
    });
  });

  it("styles: the grid font when none is set, sections bold on the nested background", () => {
    const section = line({ line_type: "section", format_json: '{"fill":"#DBEAFE"}' });
    expect(nameCellStyle(section)).toMatchObject({
      fontFamily: "var(--estimate-font)",
      fontSize: "var(--estimate-font-size)",
      fontWeight: 700,
    });
    expect(nameCellStyle(section).background).toBeUndefined();
    expect(rowFillStyle(section, true)).toMatchObject({ background: "#DBEAFE" });
    expect(rowFillStyle(line({}), true)).toEqual({ background: "var(--bg-nest)" });
    expect(rowFillStyle(line({}), false)).toBeUndefined();
  });

  // In the dark theme the text is white: a row on a light fill keeps dark text instead.
  it.each([
    ["#FEF3C7", true],
    ["#DBEAFE", true],
    ["#F4F4F5", true],
    ["#fff", true],
    ["#1E3A8A", false],
    ["#333", false],
    ["red", false],
  ])("gives the row filled %s dark text: %s", (fill, dark) => {
    const style = rowFillStyle(line({ format_json: JSON.stringify({ fill }) }), false) as Record<string, unknown>;
    expect(style.background).toBe(fill);
    expect(style["--text"]).toBe(dark ? "#171717" : undefined);
    expect(style.color).toBe(dark ? "#171717" : undefined);
  });
});

describe("line operations", () => {
  const lines = [line({ name: "A", id: 5, catalog_item_id: 9, formula: "2*2" }), line({ name: "" })].map((l, i) => ({
    ...l,
    sort_order: i,
  }));

  it("duplicateLine copies without the id, with its own key and a marked name", () => {
    const result = duplicateLine(lines, 0);
    expect(result.map((l) => [l.name, l.sort_order])).toEqual([
      ["A", 0],
      ["A (копия)", 1],
      ["", 2],
    ]);
    expect(result[1]).toMatchObject({ catalog_item_id: 9, formula: "2*2" });
    expect(result[1].id).toBeUndefined();
    expect(result[1].key).not.toBe(result[0].key);
    expect(duplicateLine(lines, 1)[2].name).toBe("");
    expect(duplicateLine(lines, 5)).toBe(lines);
  });

  it("inserts blank lines within the list's bounds", () => {
    expect(insertLineAbove(lines, -3, 1).map((l) => l.name)).toEqual(["", "A", ""]);
    expect(insertLineBelow(lines, 9, 1).map((l) => [l.name, l.sort_order])).toEqual([
      ["A", 0],
      ["", 1],
      ["", 2],
    ]);
  });

  it.each([
    [
      line({ name: 'Труба "ПП"', unit: null, quantity: 2.5, unit_price: 1e21, category: "material" }),
      '"Труба ""ПП"""\t\t2.5\t1e+21\t\tmaterial\tfull',
    ],
    [
      line({ name: "Вывоз", line_type: "fixed", unit: null, quantity: null, unit_price: null, fixed_total: 800 }),
      "Вывоз\t\t\t\t800\twork\tfixed",
    ],
    [line({ name: "a\tb" }), '"a\tb"\tшт\t1\t0\t\twork\tfull'],
  ])("rowAsTsv %#", (source, text) => {
    expect(rowAsTsv(source)).toBe(text);
  });

  it("findLines matches the trimmed lower-cased query anywhere in names, sections included", () => {
    const list = ["Позиция 1", "позиция 19", "Раздел позиций", "x"].map((name, i) =>
      line({ name, line_type: i === 2 ? "section" : "full" }),
    );
    expect(findLines(list, "  ПОЗИЦИ ")).toEqual([0, 1, 2]);
    expect(findLines(list, "позиция 19")).toEqual([1]);
    expect(findLines(list, "   ")).toEqual([]);
    expect([findLabel(" ", 0, 0), findLabel("x", 0, 0), findLabel("п", 3, 0), findLabel("п", 3, 4)]).toEqual([
      "",
      "0",
      "1/3",
      "2/3",
    ]);
  });

  it("fillDownPatch gives one field per keyboard column", () => {
    const above = line({ name: "N", unit: "м", quantity: 3, unit_price: 4, fixed_total: 5 });
    expect([0, 1, 2, 3, 4, 5].map((c) => fillDownPatch(c, above))).toEqual([
      { name: "N" },
      { unit: "м" },
      { quantity: 3 },
      { unit_price: 4 },
      { fixed_total: 5 },
      null,
    ]);
  });

  it("only a last unnamed line that is no section is the trailing blank line", () => {
    expect(isTrailingBlankLine(lines, 1)).toBe(true);
    expect(isTrailingBlankLine(lines, 0)).toBe(false);
    expect(isTrailingBlankLine([line({ name: "", line_type: "section" })], 0)).toBe(false);
  });
});

describe("zoom", () => {
  it.each([
    [137, 140],
    [135, 140],
    [20, 50],
    [999, 200],
    [Number.NaN, 100],
  ])("clampZoom(%d) is %d", (n, zoom) => {
    expect(clampZoom(n)).toBe(zoom);
  });

  it.each([
    [null, 100],
    ["137", 140],
    ["20", 50],
    ["много", 100],
  ])("a stored %j gives %d", (text, zoom) => {
    if (text !== null) localStorage.setItem("kalvora.tableZoom", text);
    expect(readStoredZoom()).toBe(zoom);
  });
});
