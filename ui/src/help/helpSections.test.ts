import { describe, expect, it } from "vitest";
import { helpSections, searchHelp } from "./helpSections";

const ids = (query: string) => searchHelp(helpSections, query).map((s) => s.id);
const ALL = [
  "intro",
  "first",
  "lines",
  "table",
  "totals",
  "catalog",
  "templates",
  "files",
  "print",
  "settings",
  "shortcuts",
  "offline",
];

describe("searchHelp", () => {
  it.each([
    ["", ALL],
    ["   ", ALL],
    // Case and surrounding blanks do not matter; only these sections speak of the spreadsheet.
    ["  EXCEL ", ["intro", "catalog", "files"]],
    ["excel", ["intro", "catalog", "files"]],
    // Cyrillic folds like Latin.
    ["НАЦЕНК", ["first", "totals", "files", "print"]],
    // A word found only in a title.
    ["конфиденциальность", ["offline"]],
    // Title and text are joined by a blank, so a query may span them.
    ["печать смета", ["print"]],
    ["ничего такого нет", []],
  ])("%j finds %j", (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it("keeps whole sections, so a title match shows every paragraph", () => {
    const [found] = searchHelp(helpSections, "Горячие клавиши");
    expect(found.paragraphs).toContain("В таблице: стрелки, Tab, Enter, F2, Ctrl+D (заполнение вниз).");
  });
});
