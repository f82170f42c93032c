import { describe, expect, it } from "vitest";
import { helpSections, searchHelp, wordStem } from "./helpSections";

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
const text = (id: string) => {
  const section = helpSections.find((s) => s.id === id)!;
  return `${section.title} ${section.paragraphs.join(" ")}`;
};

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
    // Title and text are searched together: "офлайн" is only in the title, "SQLite" only in the
    // text, so neither alone holds the query.
    ["офлайн sqlite", ["offline"]],
    ["ничего такого нет", []],
  ])("%j finds %j", (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  // What people type: each must reach the section that answers it (others may come along).
  it.each([
    ["калькулятор", "totals"],
    ["КП", "print"],
    ["режим", "settings"],
    ["Ctrl+Z", "shortcuts"],
    ["масштаб", "table"],
    ["перетащ", "table"],
    ["как добавить строку", "table"],
    ["удалить", "table"],
    ["сохранить", "shortcuts"],
    ["Ctrl+O", "files"],
    ["Ctrl+O", "shortcuts"],
    ["экспорт", "files"],
    // Inflected forms: the query's form is not the text's.
    ["наценку", "totals"],
    ["наценки", "totals"],
    ["калькуляторы", "totals"],
    ["Как удалить строку?", "table"],
    ["правый щелчок", "table"],
    ["фильтр по категории", "table"],
    ["зебры", null],
  ])("%j finds the section %j", (query, id) => {
    if (id === null) expect(ids(query)).toEqual([]);
    else expect(ids(query)).toContain(id);
  });

  it("needs every word of the query, not any one of them", () => {
    expect(ids("масштаб фундамент")).toEqual([]);
    expect(ids("масштаб печать")).toEqual(["table"]);
  });

  it("keeps whole sections, so a title match shows every paragraph", () => {
    const [found] = searchHelp(helpSections, "Горячие клавиши");
    expect(found.paragraphs).toContain("В таблице: стрелки, Tab, Enter, F2, Ctrl+D (заполнение вниз).");
  });
});

describe("wordStem", () => {
  it.each([
    ["наценку", "наценк"],
    ["наценка", "наценк"],
    ["добавить", "добав"],
    ["строку", "строк"],
    ["режим", "реж"],
    // Short and foreign words stay whole.
    ["доп", "доп"],
    ["ctrl+o", "ctrl+o"],
    ["экспорт", "экспорт"],
  ])("%j → %j", (word, stem) => {
    expect(wordStem(word)).toBe(stem);
  });
});

describe("help texts", () => {
  it("writes the keys that work here: Ctrl, and Super for the system-wide ones, never ⌘", () => {
    const all = helpSections.map((s) => text(s.id)).join(" ");
    expect(all).not.toContain("⌘");
    expect(text("shortcuts")).toMatch(/Ctrl\+S.*Ctrl\+O.*Super\+S.*Super\+O/);
  });

  it("promises nothing about a file opened by Ctrl+O that fails: it stays silent", () => {
    expect(text("files")).toContain("ничего не сообщает");
  });

  it("lists the markup variables the totals panel offers, доп among them", () => {
    expect(text("totals")).toMatch(/работы, материалы, техника, доставка, доп \(.*\), аванс/);
  });

  it("says template prices come from the catalogue only through a picked suggestion", () => {
    expect(text("templates")).not.toContain("берутся из справочника");
    expect(text("templates")).toMatch(/без цен.*только если выбрать наименование из подсказки/);
  });
});
