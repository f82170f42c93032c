/*
 * Tests the XLSX reader end to end by writing small workbooks as zip archives into a temporary
 * folder, opening them with Workbook::open and checking either the Range that read_first_worksheet
 * or read_worksheet returns or the exact error text. Each test follows the same order: build the
 * parts, write the archive, open the workbook, then read a sheet. Opening and reading a sheet fail
 * at different steps and with different messages, so the tests check them separately. The
 * WorkbookBombs tests run each read in a child through run_in_child_text and compare both its text
 * outcome and its memory growth, so hostile files are judged by cost as well as by result. The
 * last test calls the number-format classifiers directly, with no file.
 */
#include "files/xlsx_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "files/catalog_file.h"
#include "files/xlsx_import.h"
#include "support/peak_memory.h"
#include "support/temp_folder.h"
#include "support/xlsx_fixtures.h"

namespace vornex {
namespace {

using xlsx::CellKind;
using xlsx::NumberFormatKind;
using xlsx::Workbook;

// Writes the string's bytes unchanged, so a file can hold text that is not an archive or an
// archive cut short. The temporary stream is closed at the end of the statement, before any later
// read of the file.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Prefix of every relationship Type in the fixtures below; "worksheet", "styles", "sharedStrings"
// and so on are appended to it.
const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Two worksheets listed in the opposite order of their part names, behind a chart sheet, with
// the first one written with a namespace prefix and a dimension element that lies.
std::vector<ZipEntry> two_sheet_workbook() {
    // Shared string 0 is split into two rich-text runs plus a phonetic run whose text must be
    // dropped. String 1 keeps its leading and trailing spaces and holds one "_x000D_" escape.
    // Cells B2 and G4 name them by index.
    std::string shared =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\" "
        "uniqueCount=\"2\">"
        "<si><r><t>Кир</t></r><r><rPr><b/></rPr><t>пич</t></r><rPh sb=\"0\" "
        "eb=\"1\"><t>x</t></rPh></si>"
        "<si><t xml:space=\"preserve\"> a_x000D_b </t></si></sst>";
    // A cell's s attribute indexes cellXfs, not numFmts: s=1 maps to built-in id 14, s=2 to 164,
    // s=3 to 165, s=4 to 166 and s=5 to built-in id 20, so row 4 of the first sheet tries each
    // format once.
    std::string styles =
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/>"
        "<numFmt numFmtId=\"166\" formatCode=\"#,##0.00\\ &quot;₽&quot;\"/></numFmts>"
        "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
        "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"20\"/></cellXfs></styleSheet>";
    // The worksheet the workbook lists first, written with an "x:" prefix, so names must be
    // matched by namespace rather than by literal tag. Its dimension claims A1:Z100 while its
    // values span only B2:G4, and I6 carries a style but no value.
    std::string first_sheet =
        "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<x:dimension ref=\"A1:Z100\"/><x:sheetData>"
        "<x:row r=\"2\">"
        "<x:c r=\"B2\" t=\"s\"><x:v>0</x:v></x:c>"
        "<x:c r=\"C2\" t=\"inlineStr\"><x:is><x:t>Ед</x:t></x:is></x:c>"
        "<x:c r=\"D2\"><x:v>18.5</x:v></x:c>"
        "<x:c r=\"E2\"><x:v>-42</x:v></x:c>"
        "<x:c r=\"F2\" t=\"b\"><x:v>1</x:v></x:c>"
        "<x:c r=\"H2\" t=\"s\"/>"
        "</x:row>"
        "<x:row r=\"3\">"
        "<x:c r=\"B3\" t=\"str\"><x:f>B2&amp;\"!\"</x:f><x:v>Кирпич!</x:v></x:c>"
        "<x:c r=\"C3\"><x:f>D2*2</x:f><x:v>37</x:v></x:c>"
        "<x:c r=\"D3\"><x:f>NOW()</x:f></x:c>"
        "<x:c r=\"E3\" t=\"e\"><x:f>1/0</x:f><x:v>#DIV/0!</x:v></x:c>"
        "<x:c r=\"F3\" t=\"b\"><x:f>FALSE()</x:f><x:v>0</x:v></x:c>"
        "</x:row>"
        "<x:row r=\"4\">"
        "<x:c r=\"B4\" s=\"1\"><x:v>45000</x:v></x:c>"
        "<x:c r=\"C4\" s=\"2\"><x:v>45000.25</x:v></x:c>"
        "<x:c r=\"D4\" s=\"3\"><x:v>1.5</x:v></x:c>"
        "<x:c r=\"E4\" s=\"4\"><x:v>1200</x:v></x:c>"
        "<x:c r=\"F4\" s=\"5\"><x:v>0.5</x:v></x:c>"
        "<x:c r=\"G4\" t=\"s\"><x:v>1</x:v></x:c>"
        "</x:row>"
        "<x:row r=\"6\"><x:c r=\"I6\" s=\"1\"/></x:row>"
        "</x:sheetData></x:worksheet>";
    // The second listed worksheet: a single integer in A1 under the default namespace.
    std::string second_sheet = std::string("<worksheet xmlns=\"") + spreadsheet_ns +
                               "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                               "</sheetData></worksheet>";
    // The package relationship points at /xl/book.xml, so the workbook part is found only through
    // it. The workbook's relationships mix an absolute target, a relative one with "./" and "..",
    // a chart sheet and an external hyperlink. sheet1.xml holds the second listed sheet and
    // sheet2.xml the first.
    return {
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel_ns +
             "officeDocument\" Target=\"/xl/book.xml\"/>"
             "</Relationships>"},
        {"xl/book.xml", std::string("<workbook xmlns=\"") + spreadsheet_ns + "\" xmlns:r=\"" +
                            relationships_ns +
                            "\"><workbookPr date1904=\"1\"/><sheets>"
                            "<sheet name=\"Диаграмма\" sheetId=\"3\" r:id=\"rId9\"/>"
                            "<sheet name=\"Первый\" sheetId=\"1\" r:id=\"rId2\"/>"
                            "<sheet name=\"Второй\" sheetId=\"2\" r:id=\"rId1\"/>"
                            "</sheets></workbook>"},
        {"xl/_rels/book.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel_ns +
             "worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" Type=\"" +
             rel_ns +
             "worksheet\" Target=\"./worksheets/../worksheets/sheet2.xml\"/>"
             "<Relationship Id=\"rId9\" Type=\"" +
             rel_ns +
             "chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId3\" Type=\"" +
             rel_ns +
             "sharedStrings\" Target=\"strings.xml\"/>"
             "<Relationship Id=\"rId4\" Type=\"" +
             rel_ns +
             "styles\" Target=\"styles.xml\"/>"
             "<Relationship Id=\"rId5\" Type=\"" +
             rel_ns +
             "hyperlink\" Target=\"https://example.org\" TargetMode=\"External\"/>"
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml", second_sheet},
        {"xl/worksheets/sheet2.xml", first_sheet},
        {"xl/strings.xml", shared},
        {"xl/styles.xml", styles},
    };
}

// The chart sheet comes first in <sheets>, yet worksheet_names holds only the two worksheets, in
// <sheets> order. "Первый" resolves through rId2 to sheet2.xml, so the first worksheet read is the
// prefixed one.
TEST(XlsxReader, ReadsFirstWorksheetInWorkbookOrderWithEveryCellKind) {
    TempFolder folder;
    write_zip(folder / "book.xlsx", two_sheet_workbook());
    auto workbook = Workbook::open((folder / "book.xlsx").string());
    ASSERT_TRUE(workbook) << workbook.error();
    EXPECT_EQ(workbook->worksheet_names(), (std::vector<std::string>{"Первый", "Второй"}));
    // The flag comes from workbookPr date1904="1". The date cells below keep their raw serial
    // numbers whatever it says.
    EXPECT_TRUE(workbook->date1904());

    // The result is either an error or an optional Range, hence three levels: the call succeeded,
    // a worksheet exists, then the Range itself.
    auto sheet = workbook->read_first_worksheet();
    ASSERT_TRUE(sheet) << sheet.error();
    ASSERT_TRUE(*sheet);
    const xlsx::Range& range = **sheet;
    // Values span B2:G4; the style-only I6, the empty H2 and the dimension element do not count.
    EXPECT_EQ(range.first_row(), 1u);
    EXPECT_EQ(range.first_column(), 1u);
    EXPECT_EQ(range.height(), 3u);
    EXPECT_EQ(range.width(), 6u);

    // A missing cell is reported through EXPECT_NE and replaced by a static empty Cell, so one bad
    // lookup fails the test without a null dereference and the later checks still run.
    auto at = [&](std::size_t r, std::size_t c) -> const xlsx::Cell& {
        const xlsx::Cell* cell = range.get(r, c);
        EXPECT_NE(cell, nullptr) << r << "," << c;
        static const xlsx::Cell none;
        return cell ? *cell : none;
    };
    // Indexes passed to at are relative to the range's first row and column, so at(0, 0) is B2 and
    // at(0, 5) is G2, which has no value.
    EXPECT_EQ(at(0, 0).kind, CellKind::text);
    EXPECT_EQ(at(0, 0).text, "Кирпич");  // rich-text runs joined, phonetic run left out
    EXPECT_EQ(at(0, 1).text, "Ед");
    EXPECT_EQ(at(0, 2).kind, CellKind::number);
    EXPECT_EQ(at(0, 2).number, 18.5);
    // "-42" has no fraction, so it is kind integer, while "18.5" above is kind number.
    EXPECT_EQ(at(0, 3).kind, CellKind::integer);
    EXPECT_EQ(at(0, 3).integer, -42);
    EXPECT_EQ(at(0, 4).kind, CellKind::boolean);
    EXPECT_TRUE(at(0, 4).boolean);
    EXPECT_EQ(at(0, 5).kind, CellKind::empty);

    // Formula cells give their cached results; one without a cached value is empty.
    EXPECT_EQ(at(1, 0).kind, CellKind::text);
    EXPECT_EQ(at(1, 0).text, "Кирпич!");
    // The cached "37" becomes an integer. D3 calls NOW() without a cached <v>, so it is empty
    // rather than computed.
    EXPECT_EQ(at(1, 1).kind, CellKind::integer);
    EXPECT_EQ(at(1, 1).integer, 37);
    EXPECT_EQ(at(1, 2).kind, CellKind::empty);
    EXPECT_EQ(at(1, 3).kind, CellKind::error);
    EXPECT_EQ(at(1, 3).text, "#DIV/0!");
    EXPECT_EQ(at(1, 4).kind, CellKind::boolean);
    EXPECT_FALSE(at(1, 4).boolean);

    // Number formats: built-in date, custom date, elapsed time, currency, built-in time.
    EXPECT_EQ(at(2, 0).kind, CellKind::date_time);
    EXPECT_EQ(at(2, 0).number, 45000.0);
    EXPECT_EQ(at(2, 1).kind, CellKind::date_time);
    EXPECT_EQ(at(2, 1).number, 45000.25);
    EXPECT_EQ(at(2, 2).kind, CellKind::duration);
    EXPECT_EQ(at(2, 2).number, 1.5);
    EXPECT_EQ(at(2, 3).kind, CellKind::integer);
    EXPECT_EQ(at(2, 3).integer, 1200);
    EXPECT_EQ(at(2, 4).kind, CellKind::date_time);
    // G4 names shared string 1: its preserved spaces survive and its escape becomes a carriage
    // return.
    EXPECT_EQ(at(2, 5).text, " a\rb ");  // kept white space, "_x000D_" decoded

    // row(1) is the range's second row, sheet row 3, and its size equals the range width.
    // row.get(6), just past that width, returns nullptr, as does range.get(3, 0), one row below
    // the height.
    xlsx::Row row = range.row(1);
    EXPECT_EQ(row.size(), 6u);
    EXPECT_EQ(row.get(6), nullptr);
    EXPECT_EQ(range.get(3, 0), nullptr);

    // Index 1 follows worksheet_names order, so it reads "Второй", which rId1 maps to the absolute
    // target sheet1.xml.
    auto second = workbook->read_worksheet(1);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->get(0, 0)->integer, 1);
}

// A cell without r takes the column after the previous cell in its row. Row 3's two cells land in
// A3 and B3, and the unreferenced third cell of row 4 lands in D4, after the repeated C4.
TEST(XlsxReader, RangeOutlivesWorkbookAndHandlesMissingReferencesAndRowOrder) {
    TempFolder folder;
    // Rows out of order, cells without references, a repeated position (the later wins) and a
    // stray value far to the right.
    write_zip(
        folder / "book.xlsx",
        single_sheet_workbook(
            "<row r=\"3\"><c t=\"inlineStr\"><is><t>c1</t></is></c><c><v>2</v></c></row>"
            "<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>first</t></is></c></row>"
            "<row r=\"4\"><c r=\"C4\"><v>1</v></c><c r=\"C4\"><v>2</v></c><c><v>3</v></c></row>"
            "<row r=\"9\"><c r=\"XFD9\"><v>9</v></c></row>"));
    // Declared outside the block, so the Range is still read after the Workbook it came from has
    // been destroyed.
    std::optional<xlsx::Range> range;
    {
        auto workbook = Workbook::open((folder / "book.xlsx").string());
        ASSERT_TRUE(workbook) << workbook.error();
        auto sheet = workbook->read_first_worksheet();
        ASSERT_TRUE(sheet && *sheet);
        range = std::move(**sheet);
    }
    // Row 1 holds B1 and row 3 starts at A3, so the range starts at 0, 0. XFD9 stretches it to 9
    // rows and 16384 columns, the last column index being 16383.
    EXPECT_EQ(range->first_row(), 0u);
    EXPECT_EQ(range->first_column(), 0u);
    EXPECT_EQ(range->height(), 9u);
    EXPECT_EQ(range->width(), 16384u);
    EXPECT_EQ(range->get(0, 1)->text, "first");
    EXPECT_EQ(range->get(2, 0)->text, "c1");
    EXPECT_EQ(range->get(2, 1)->integer, 2);
    EXPECT_EQ(range->get(3, 2)->integer, 2);
    EXPECT_EQ(range->get(3, 3)->integer, 3);
    EXPECT_EQ(range->get(8, 16383)->integer, 9);
    // A position inside the range with no value gives a Cell of kind empty, not nullptr; positions
    // outside the range give nullptr.
    EXPECT_EQ(range->get(5, 100)->kind, CellKind::empty);
}

TEST(XlsxReader, WorkbookWithoutWorksheetsOrValues) {
    TempFolder folder;
    // The same parts are written twice: once with an empty sheet, once with a workbook part whose
    // <sheets> is empty.
    auto parts = single_sheet_workbook("");
    write_zip(folder / "empty.xlsx", parts);
    // Index 1 of the parts is the workbook part. Swapping its text leaves the sheet part in the
    // archive but unlisted.
    parts[1].data = std::string("<workbook xmlns=\"") + spreadsheet_ns + "\"><sheets/></workbook>";
    write_zip(folder / "nosheet.xlsx", parts);

    auto empty = Workbook::open((folder / "empty.xlsx").string());
    ASSERT_TRUE(empty) << empty.error();
    auto range = empty->read_first_worksheet();
    ASSERT_TRUE(range && *range);
    // A sheet with no values still reads as a present Range, only with no cells and width 0.
    EXPECT_TRUE((*range)->empty());
    EXPECT_EQ((*range)->width(), 0u);

    auto none = Workbook::open((folder / "nosheet.xlsx").string());
    ASSERT_TRUE(none) << none.error();
    auto first = none->read_first_worksheet();
    ASSERT_TRUE(first);
    // With no listed worksheets the read succeeds and gives an empty optional rather than an
    // error.
    EXPECT_FALSE(*first);
}

// If from is absent, find returns npos and std::string::replace throws std::out_of_range, so every
// caller must pass text that contains it. Only the first occurrence is replaced.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Archive and workbook-part failures show up at open. Damage inside a sheet part shows only when
// that sheet is read, so the two groups of cases below check different calls.
TEST(XlsxReader, BrokenFilesGiveErrorsNamingWhatFailed) {
    TempFolder folder;
    const std::string good_sheet = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    const std::string strings = "<si><t>a</t></si>";

    write_bytes(folder / "text.xlsx", "this is no archive");
    std::string workbook_bytes;
    {
        write_zip(folder / "good.xlsx", single_sheet_workbook(good_sheet, strings));
        workbook_bytes = read_whole_file(folder / "good.xlsx");
    }
    // Half of a valid archive is reported with the same text as a file of plain text.
    write_bytes(folder / "truncated.xlsx", workbook_bytes.substr(0, workbook_bytes.size() / 2));

    auto stored = single_sheet_workbook(good_sheet, strings);
    // Index 3 is the sheet part. Storing it uncompressed puts its XML bytes into the archive as
    // written, so the replace below can change them in place.
    stored[3].stored = true;
    write_zip(folder / "crc.xlsx", stored);
    // The replacement has the same length, so offsets and sizes in the archive stay consistent
    // while the content no longer matches its recorded CRC. Open still succeeds; the damage shows
    // when the sheet is read.
    write_bytes(folder / "crc.xlsx",
                replace_once(read_whole_file(folder / "crc.xlsx"), "<sheetData>", "<sheetDatA>"));

    auto without_workbook = single_sheet_workbook(good_sheet, strings);
    // Erasing index 1 removes xl/workbook.xml, which open reports by name.
    without_workbook.erase(without_workbook.begin() + 1);
    write_zip(folder / "no-workbook.xlsx", without_workbook);

    struct OpenCase {
        const char* file;
        const char* error;
    };
    // Expected texts are compared whole, including the operating system's message for a path that
    // does not exist.
    const OpenCase open_cases[] = {
        {"missing.xlsx", "No such file or directory (os error 2)"},
        {"text.xlsx", "not a valid XLSX workbook: Not a zip archive"},
        {"truncated.xlsx", "not a valid XLSX workbook: Not a zip archive"},
        {"no-workbook.xlsx", "workbook part missing: xl/workbook.xml"},
    };
    for (const OpenCase& c : open_cases) {
        auto workbook = Workbook::open((folder / c.file).string());
        ASSERT_FALSE(workbook) << c.file;
        EXPECT_EQ(workbook.error(), c.error) << c.file;
    }

    struct SheetCase {
        const char* file;
        std::vector<ZipEntry> parts;
        const char* error;
    };
    // Without the sheet part, open still succeeds; the missing part is reported only when the
    // sheet is read.
    auto missing_sheet = single_sheet_workbook(good_sheet, strings);
    missing_sheet.erase(missing_sheet.begin() + 3);
    std::vector<SheetCase> sheet_cases;
    sheet_cases.push_back(
        {"no-sheet-part.xlsx", missing_sheet, "workbook part missing: xl/worksheets/sheet1.xml"});
    sheet_cases.push_back({"bad-xml.xlsx", single_sheet_workbook("<row><c></row>", strings),
                           "workbook part xl/worksheets/sheet1.xml is not well-formed XML: "
                           "Start-end tags mismatch at offset"});
    // Index 5 points past the one shared string, and the message names both the cell and the index
    // as written.
    sheet_cases.push_back(
        {"bad-string.xlsx",
         single_sheet_workbook("<row><c r=\"B7\" t=\"s\"><v>5</v></c></row>", strings),
         "workbook part xl/worksheets/sheet1.xml: cell B7: shared string \"5\" "
         "does not exist"});
    // A decimal comma is not accepted, and the raw value is quoted back.
    sheet_cases.push_back(
        {"bad-number.xlsx", single_sheet_workbook("<row><c r=\"A1\"><v>1,5</v></c></row>"),
         "workbook part xl/worksheets/sheet1.xml: cell A1: invalid number \"1,5\""});
    // Row numbers in references start at 1, so "A0" is refused.
    sheet_cases.push_back(
        {"bad-ref.xlsx", single_sheet_workbook("<row><c r=\"A0\"><v>1</v></c></row>"),
         "workbook part xl/worksheets/sheet1.xml: invalid cell reference \"A0\""});
    for (const SheetCase& c : sheet_cases) {
        write_zip(folder / c.file, c.parts);
        auto workbook = Workbook::open((folder / c.file).string());
        ASSERT_TRUE(workbook) << c.file << ": " << workbook.error();
        auto sheet = workbook->read_first_worksheet();
        ASSERT_FALSE(sheet) << c.file;
        // starts_with is used because the well-formedness message goes on with an offset this test
        // does not pin.
        EXPECT_TRUE(sheet.error().starts_with(c.error)) << c.file << ": " << sheet.error();
    }

    auto crc = Workbook::open((folder / "crc.xlsx").string());
    ASSERT_TRUE(crc) << crc.error();
    // The CRC error comes from reading the damaged entry, after a successful open.
    auto damaged = crc->read_first_worksheet();
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error(), "cannot read workbook part xl/worksheets/sheet1.xml: CRC error");
}

// Opens a workbook and returns its first worksheet. If opening, reading or finding a sheet fails,
// it records a test failure and returns an empty Range, so the caller's own checks go on to report
// what is missing.
const xlsx::Range read_first(const std::filesystem::path& path) {
    auto workbook = Workbook::open(path.string());
    EXPECT_TRUE(workbook) << path << ": " << workbook.error();
    if (!workbook) return {};
    auto sheet = workbook->read_first_worksheet();
    EXPECT_TRUE(sheet && *sheet) << path << ": " << (sheet ? "no sheet" : sheet.error());
    return sheet && *sheet ? std::move(**sheet) : xlsx::Range();
}

// Shapes other producers write: a shared-string cell with an empty value is an empty cell, and
// entry names (and relationship targets) with "\" as the separator are found.
TEST(XlsxReader, EmptySharedStringValuesAndBackslashedPartNames) {
    TempFolder folder;
    // String 0 is a title and string 1 a name. B2's <v/> and C2's single space name no string and
    // must read as empty cells, not as an error for a missing index.
    auto parts = single_sheet_workbook(
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"s\"><v/></c>"
        "<c r=\"C2\" t=\"s\"><v> </v></c><c r=\"D2\"><v>7</v></c></row>",
        "<si><t>Наименование</t></si><si><t>Кирпич</t></si>");
    write_zip(folder / "empty-value.xlsx", parts);
    // Every entry name gets "\" separators, and the sheet's relationship target inside the
    // workbook relationships is rewritten the same way.
    for (ZipEntry& entry : parts) {
        std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
        if (entry.name == "xl\\_rels\\workbook.xml.rels")
            entry.data =
                replace_once(entry.data, "worksheets/sheet1.xml", "worksheets\\sheet1.xml");
    }
    write_zip(folder / "backslashes.xlsx", parts);

    // Both archives must give the same 2 x 4 range, so the backslashed names lead to the same
    // parts.
    for (const char* file : {"empty-value.xlsx", "backslashes.xlsx"}) {
        const xlsx::Range range = read_first(folder / file);
        ASSERT_EQ(range.height(), 2u) << file;
        EXPECT_EQ(range.width(), 4u) << file;
        EXPECT_EQ(range.get(0, 0)->text, "Наименование") << file;
        EXPECT_EQ(range.get(1, 0)->text, "Кирпич") << file;
        EXPECT_EQ(range.get(1, 1)->kind, CellKind::empty) << file;
        EXPECT_EQ(range.get(1, 2)->kind, CellKind::empty) << file;
        EXPECT_EQ(range.get(1, 3)->integer, 7) << file;
    }
}

// Texts are checked as UTF-8 wherever they come from, so both imports refuse what the CSV
// import refuses; a part written in UTF-16 is read as its text.
TEST(XlsxReader, InvalidUtf8IsRefusedByBothImports) {
    TempFolder folder;
    struct Case {
        const char* file;
        std::vector<ZipEntry> parts;
        const char* error;
    };
    // Each bad sequence follows a valid Cyrillic letter inside an inline cell, so it sits in the
    // middle of text rather than at its start.
    const std::string inline_cell = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>";
    const std::string end_cell = "</t></is></c></row>";
    std::vector<Case> cases;
    for (const char* bad : {"\xC3\x28", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
        cases.push_back({"sheet.xlsx", single_sheet_workbook(inline_cell + "а" + bad + end_cell),
                         "workbook part xl/worksheets/sheet1.xml is not valid UTF-8 text"});
    // Bad bytes in the shared-strings part are reported against that part, not against the sheet
    // that names the string.
    cases.push_back({"strings.xlsx",
                     single_sheet_workbook("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                                           "<si><t>Кирпич\xFF</t></si>"),
                     "workbook part xl/sharedStrings.xml is not valid UTF-8 text"});
    // The reader and both imports must give the identical message, so the imports pass the
    // reader's error on unchanged.
    for (const Case& c : cases) {
        write_zip(folder / c.file, c.parts);
        auto workbook = Workbook::open((folder / c.file).string());
        ASSERT_TRUE(workbook) << workbook.error();
        auto sheet = workbook->read_first_worksheet();
        ASSERT_FALSE(sheet) << c.file;
        EXPECT_EQ(sheet.error(), c.error);
        auto catalogue = read_catalog_file(folder / c.file);
        ASSERT_FALSE(catalogue);
        EXPECT_EQ(catalogue.error(), c.error);
        auto estimate = read_estimate_workbook(folder / c.file);
        ASSERT_FALSE(estimate);
        EXPECT_EQ(estimate.error(), c.error);
    }

    // The sheet is rebuilt as UTF-16 little-endian, behind the "\xFF\xFE" byte order mark, and
    // declares that encoding. Its text must come back as the same UTF-8, including one character
    // beyond 16 bits.
    auto utf16 = single_sheet_workbook("");
    const std::string sheet =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet xmlns=\"") +
        spreadsheet_ns + "\"><sheetData>" + inline_cell + "Кирпич 𝄞" + end_cell +
        "</sheetData></worksheet>";
    std::string encoded = "\xFF\xFE";
    for (std::size_t i = 0; i < sheet.size();) {
        // Enough UTF-8 decoding for the fixture's text.
        auto byte = static_cast<unsigned char>(sheet[i]);
        // The lead byte gives the sequence length and the mask keeps its payload bits. For
        // example, a lead byte of 0xD0 gives length 2, and 0x7F >> 2 = 0x1F keeps its low five
        // bits; each continuation byte then adds six more.
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = c << 6 | (sheet[i + k] & 0x3F);
        i += length;
        // Writes one 16-bit unit, low byte first, as little-endian order requires.
        auto unit = [&](char32_t u) {
            encoded += static_cast<char>(u & 0xFF);
            encoded += static_cast<char>(u >> 8);
        };
        // Code points above 0xFFFF become a surrogate pair. For 0x10400, 0x400 >> 10 is 1, giving
        // 0xD801, and 0x400 & 0x3FF is 0, giving 0xDC00.
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    // Index 3 is the sheet part, replaced whole by the encoded bytes.
    utf16[3].data = encoded;
    write_zip(folder / "utf16.xlsx", utf16);
    EXPECT_EQ(read_first(folder / "utf16.xlsx").get(0, 0)->text, "Кирпич 𝄞");
}

// A sheet many times the reader's buffer: references, CR LF pairs, comments and CDATA sections
// come out the same wherever a buffer happens to end.
TEST(XlsxReader, LargeSheetReadsTheSameAcrossBufferEnds) {
    TempFolder folder;
    std::string rows;
    // i % 13 gives each row a prefix of 0 to 12 characters, shifting row lengths so that buffer
    // ends land at different places within the markup from row to row.
    const int count = 20'000;
    for (int i = 1; i <= count; ++i) {
        rows += fmt::format(
            "<row r=\"{0}\"><c r=\"A{0}\" t=\"inlineStr\"><is><t>{1}a&amp;b&#x416;&#1046;\r\nc</t>"
            "</is></c><!-- {1} --><c r=\"B{0}\" t=\"inlineStr\"><is><t><![CDATA[x<y&amp;\r\n]]>"
            "</t></is></c><c r=\"C{0}\"><v>{0}</v></c></row>",
            i, std::string(static_cast<std::size_t>(i % 13), 'p'));
    }
    write_zip(folder / "large.xlsx", single_sheet_workbook(rows));
    const xlsx::Range range = read_first(folder / "large.xlsx");
    ASSERT_EQ(range.height(), static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        const auto r = static_cast<std::size_t>(i - 1);
        // &amp; becomes "&", the hex reference &#x416; and the decimal &#1046; both give "Ж", CR
        // LF becomes a lone LF, and the comment between the cells leaves nothing.
        ASSERT_EQ(range.get(r, 0)->text,
                  std::string(static_cast<std::size_t>(i % 13), 'p') + "a&bЖЖ\nc")
            << i;
        // Inside CDATA, "&amp;" and "<" stay as written, yet the CR LF pair is still folded to LF.
        ASSERT_EQ(range.get(r, 1)->text, "x<y&amp;\n") << i;
        // Column C holds the row number, so this also checks that no row was lost, doubled or
        // moved.
        ASSERT_EQ(range.get(r, 2)->integer, i) << i;
    }
}

// Past a sane number of cells a sheet is refused with a clear text rather than held.
TEST(XlsxReader, SheetWithTooManyCellsIsRefused) {
    TempFolder folder;
    std::string row = "<row>";
    // Each row holds 1000 valued cells without references.
    for (int c = 0; c < 1000; ++c) row += "<c><v>1</v></c>";
    row += "</row>";
    std::string rows;
    // The loop runs max_sheet_cells / 1000 + 1 times, so the sheet holds 1000 more valued cells
    // than the limit. With the 2,000,000 the message names, that is 2,001 rows and 2,001,000
    // cells.
    for (std::size_t r = 0; r <= xlsx::max_sheet_cells / 1000; ++r) rows += row;
    write_zip(folder / "cells.xlsx", single_sheet_workbook(rows));
    // The generated text is released before reading, so it does not stay alive alongside the
    // reader.
    rows = {};
    auto workbook = Workbook::open((folder / "cells.xlsx").string());
    ASSERT_TRUE(workbook) << workbook.error();
    auto sheet = workbook->read_first_worksheet();
    ASSERT_FALSE(sheet);
    EXPECT_EQ(sheet.error(),
              "workbook part xl/worksheets/sheet1.xml: more than 2000000 cells hold values, more "
              "than this program reads from one sheet");
}

// ---- Workbooks made to hurt ------------------------------------------------------------------
// Each is read in a child whose peak memory is measured: what a read costs follows what the
// program keeps of a file, never what the file claims, and what goes wrong is said briefly.

// What reading the first worksheet gives: "rows x columns" of its used range, or the error.
std::string first_sheet_outcome(const std::filesystem::path& path) {
    // Turns each outcome into one string that a child can return and a test can compare: the open
    // error, the sheet error, "no sheet", or "height x width".
    auto workbook = Workbook::open(path.string());
    if (!workbook) return workbook.error();
    auto sheet = workbook->read_first_worksheet();
    if (!sheet) return sheet.error();
    if (!*sheet) return "no sheet";
    return fmt::format("{} x {}", (*sheet)->height(), (*sheet)->width());
}

// Prefix of every error about the single sheet part.
const std::string sheet_part = "workbook part xl/worksheets/sheet1.xml: ";
// Names shared string 0, so every fixture using this row must supply at least one shared string.
const std::string title_row = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";

// A workbook made to hurt and what reading its first sheet must give.
struct BombCase {
    const char* file;
    std::vector<ZipEntry> parts;
    // The exact text first_sheet_outcome must return for this file.
    std::string outcome;
};

// Writes every case's file, then reads each in a child: the outcome, and no more than 32 MiB
// added to what the child started with.
void expect_bomb_outcomes(const std::filesystem::path& folder, std::vector<BombCase> cases) {
    // All files are written before any child runs.
    for (BombCase& c : cases) {
        write_zip(folder / c.file, c.parts);
        c.parts = {};  // so that the children do not count it
    }
    for (const BombCase& c : cases) {
        SCOPED_TRACE(c.file);
        const ChildText run =
            run_in_child_text([&] { return first_sheet_outcome(folder / c.file); });
        EXPECT_TRUE(run.ok);
        EXPECT_EQ(run.text, c.outcome);
        EXPECT_LT(run.grown_mib, 32);
    }
}

// Concatenates count copies of piece, reserving the final size first so the multi-megabyte fillers
// are built without reallocating.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t k = 0; k < count; ++k) out += piece;
    return out;
}

// A shared string counts for every cell that names it, as the imports copy it per cell: 14,000
// cells naming one string of 20,000 characters are 280 MB of text, past what a sheet may hold, in
// a file of a few kilobytes. Both imports refuse it.
TEST(WorkbookBombs, TextIsCountedPerCell) {
    TempFolder folder;
    // The title row names string 0. Every later row names string 1, the 20,000-character one, in
    // both columns, so the text counted grows with each reference while the shared-strings part
    // stays small.
    std::string rows = title_row;
    for (int r = 2; r <= 14'001; ++r)
        rows += fmt::format(
            "<row r=\"{0}\"><c r=\"A{0}\" t=\"s\"><v>1</v></c>"
            "<c r=\"B{0}\" t=\"s\"><v>1</v></c></row>",
            r);
    write_zip(folder / "one-string.xlsx",
              single_sheet_workbook(rows, "<si><t>Наименование</t></si><si><t>" +
                                              std::string(20'000, 'x') + "</t></si>"));
    const std::string error = sheet_part + "the cells hold more than 256 MiB of text";
    // The unary + turns each captureless lambda into a plain function pointer, so all three share
    // one initializer-list element type. Each reports success in its own format, but all must give
    // the same error.
    for (auto read : {+[](const std::filesystem::path& p) { return first_sheet_outcome(p); },
                      +[](const std::filesystem::path& p) {
                          auto data = read_catalog_file(p);
                          return data ? fmt::format("{} items", data->items.size()) : data.error();
                      },
                      +[](const std::filesystem::path& p) {
                          auto data = read_estimate_workbook(p);
                          return data ? fmt::format("{} lines", data->lines.size()) : data.error();
                      }}) {
        const ChildText run = run_in_child_text([&] { return read(folder / "one-string.xlsx"); });
        EXPECT_TRUE(run.ok);
        EXPECT_EQ(run.text, error);
        EXPECT_LT(run.grown_mib, 32);
    }
}

// A cell holds at most 32,767 characters (UTF-16 units, once "_xHHHH_" escapes are read), as in
// every spreadsheet program: a longer inline or shared text is refused, and is never held whole.
TEST(WorkbookBombs, TextsLongerThanACellAreRefused) {
    TempFolder folder;
    // The text after "cell XX: " in every length refusal below.
    const std::string long_error =
        "the text is longer than 32767 characters, more than a cell holds";
    auto inline_cell = [](const std::string& ref, const std::string& text) {
        return "<row r=\"2\"><c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text +
               "</t></is></c></row>";
    };
    // "ж" is two UTF-8 bytes but one UTF-16 unit, so 32,767 of them (65,534 bytes) sit exactly at
    // the limit and must be accepted. 32,768 'x' in C2 is one unit over. The 32,767 "_x0436_"
    // escapes are 229,369 characters of markup that decode to 32,767 units and are accepted. In
    // B5, 32,766 'x' plus one two-unit character make 32,768. t="str" values count the same way,
    // and 8u << 20 is 8,388,608 characters.
    const std::string ya_32767 = repeated("ж", 32'767);
    std::vector<BombCase> cases = {
        {"inline-at-limit.xlsx",
         single_sheet_workbook(title_row + inline_cell("A2", ya_32767),
                               "<si><t>Наименование</t></si>"),
         "2 x 1"},
        {"inline-over.xlsx",
         single_sheet_workbook(title_row + inline_cell("C2", std::string(32'768, 'x')),
                               "<si><t>Наименование</t></si>"),
         sheet_part + "cell C2: " + long_error},
        {"escaped-at-limit.xlsx",
         single_sheet_workbook(title_row + inline_cell("A2", repeated("_x0436_", 32'767)),
                               "<si><t>Наименование</t></si>"),
         "2 x 1"},
        // 32,766 characters and one that takes two units
        {"shared-over.xlsx",
         single_sheet_workbook(title_row + "<row r=\"5\"><c r=\"B5\" t=\"s\"><v>1</v></c></row>"
                                           "<row r=\"6\"><c r=\"B6\" t=\"s\"><v>2</v></c></row>",
                               "<si><t>Наименование</t></si><si><t>" + std::string(32'766, 'x') +
                                   "\U0001F600</t></si><si><t>y</t></si>"),
         sheet_part + "cell B5: " + long_error},
        {"str-over.xlsx",
         single_sheet_workbook(title_row + "<row r=\"2\"><c r=\"D2\" t=\"str\"><v>" +
                                   std::string(40'000, 'x') + "</v></c></row>",
                               "<si><t>Наименование</t></si>"),
         sheet_part + "cell D2: " + long_error},
        // 8 MiB in one cell: refused as soon as it passes what a cell can hold
        {"huge-inline.xlsx",
         single_sheet_workbook(title_row + inline_cell("A2", std::string(8u << 20, 'x')),
                               "<si><t>Наименование</t></si>"),
         sheet_part + "cell A2: " + long_error},
        {"huge-shared.xlsx",
         single_sheet_workbook(
             title_row + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row>",
             "<si><t>Наименование</t></si><si><t>" + std::string(8u << 20, 'x') + "</t></si>"),
         sheet_part + "cell A2: " + long_error},
    };
    // Cases are moved in, since expect_bomb_outcomes clears each part's data after writing it.
    expect_bomb_outcomes(folder.path(), std::move(cases));
    // Both imports give the reader's refusal.
    const std::string over = sheet_part + "cell C2: " + long_error;
    auto catalogue = read_catalog_file(folder / "inline-over.xlsx");
    ASSERT_FALSE(catalogue);
    EXPECT_EQ(catalogue.error(), over);
    auto estimate = read_estimate_workbook(folder / "inline-over.xlsx");
    ASSERT_FALSE(estimate);
    EXPECT_EQ(estimate.error(), over);
    // Read here outside a child, the escaped file must hold 32,767 "ж", so each "_x0436_" decodes
    // to that one character.
    const xlsx::Range at_limit = read_first(folder / "escaped-at-limit.xlsx");
    ASSERT_NE(at_limit.get(1, 0), nullptr);
    EXPECT_EQ(at_limit.get(1, 0)->text, ya_32767);
}

// The workbook with `sheets` inside <sheets> and `relationships` in its relationships part.
std::vector<ZipEntry> workbook_listing(const std::string& sheets,
                                       const std::string& relationships) {
    // Starts from a one-sheet workbook with a title string, then replaces the workbook part's
    // sheet list and appends the extra relationships to index 2, keeping its existing ones.
    auto parts = single_sheet_workbook(title_row, "<si><t>Наименование</t></si>");
    parts[1].data = std::string("<workbook xmlns=\"") + spreadsheet_ns + "\" xmlns:r=\"" +
                    relationships_ns + "\"><sheets>" + sheets + "</sheets></workbook>";
    parts[2].data =
        replace_once(parts[2].data, "</Relationships>", relationships + "</Relationships>");
    return parts;
}

// Sheets are looked up by their relationship's id, and a workbook may list at most 10,000 sheets
// and 65,536 relationships: N sheets all naming the last of N relationships took 25 s at 100,000.
TEST(WorkbookBombs, SheetsAndRelationshipsAreLookedUpAndCounted) {
    TempFolder folder;
    // Sheet 0 names rId1, which the base relationships resolve. Every other sheet names the last
    // added id, since added ids run from rId101 to rId(relationships + 100), so scanning the list
    // would cost its full length for each sheet.
    auto listing = [](std::size_t sheets, std::size_t relationships) {
        std::string sheet_list, rel_list;
        const std::string last = fmt::format("rId{}", relationships + 100);
        for (std::size_t k = 0; k < sheets; ++k)
            sheet_list += fmt::format("<sheet name=\"S{}\" sheetId=\"{}\" r:id=\"{}\"/>", k, k + 1,
                                      k == 0 ? std::string("rId1") : last);
        for (std::size_t k = 0; k < relationships; ++k)
            rel_list += fmt::format(
                "<Relationship Id=\"rId{}\" Type=\"{}worksheet\" "
                "Target=\"worksheets/sheet1.xml\"/>",
                k + 101, rel_ns);
        return workbook_listing(sheet_list, rel_list);
    };
    // 10,000 sheets with 9,000 added relationships sit within both limits. 10,001 sheets pass the
    // sheet limit, and 65,536 added relationships plus the base ones pass the relationship limit.
    write_zip(folder / "many-sheets.xlsx", listing(10'000, 9'000));
    write_zip(folder / "too-many-sheets.xlsx", listing(10'001, 10));
    write_zip(folder / "too-many-relationships.xlsx", listing(1, 65'536));
    auto workbook = Workbook::open((folder / "many-sheets.xlsx").string());
    ASSERT_TRUE(workbook) << workbook.error();
    EXPECT_EQ(workbook->worksheet_names().size(), 10'000u);
    // Only the first sheet is read, so "1 x 1" is the title row alone.
    EXPECT_EQ(first_sheet_outcome(folder / "many-sheets.xlsx"), "1 x 1");
    EXPECT_EQ(first_sheet_outcome(folder / "too-many-sheets.xlsx"),
              "workbook part xl/workbook.xml lists more than 10000 sheets");
    EXPECT_EQ(first_sheet_outcome(folder / "too-many-relationships.xlsx"),
              "workbook part xl/_rels/workbook.xml.rels lists more than 65536 relationships");
}

// The workbook, its relationships and its styles are read as a stream like the sheets: 16 MiB of
// empty elements in any of them cost no more than the reader's buffer (64 MiB of them took 1.1 to
// 3.1 GB when these parts were read into a tree).
TEST(WorkbookBombs, SmallPartsAreStreamed) {
    TempFolder folder;
    {
        // 16 MiB of "<x/>" is 4,194,304 empty elements. It and the fixtures live only in this
        // block, so they are freed before any child runs.
        const std::string filler = repeated("<x/>", (16u << 20) / 4);
        const std::string styles =
            "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy\"/></numFmts>"
            "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>";
        const std::string sheet =
            title_row + "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45000</v></c></row>";
        // Style 1 uses custom format 164, a date, so A2's 45000 reads as date_time only if the
        // styles part is still read fully after the filler.
        auto base = [&] {
            return single_sheet_workbook(sheet, "<si><t>Наименование</t></si>", styles);
        };
        // Inserts the filler before the first occurrence of before in the given part: package
        // relationships (0), workbook (1), workbook relationships (2), or styles, taken as the
        // last part.
        auto in = [&](std::size_t part, const std::string& before) {
            auto parts = base();
            parts[part].data = replace_once(parts[part].data, before, filler + before);
            return parts;
        };
        write_zip(folder / "package-rels.xlsx", in(0, "<Relationship "));
        write_zip(folder / "workbook.xlsx", in(1, "<sheets>"));
        write_zip(folder / "workbook-rels.xlsx", in(2, "<Relationship "));
        write_zip(folder / "styles.xlsx", in(base().size() - 1, "<numFmts"));
        auto in_sheets = base();
        // Here the filler goes inside <sheets>, before the first <sheet>, among the entries the
        // sheet list is read from.
        in_sheets[1].data = replace_once(in_sheets[1].data, "<sheet ", filler + "<sheet ");
        write_zip(folder / "sheets.xlsx", in_sheets);
    }
    for (const char* file : {"package-rels.xlsx", "workbook.xlsx", "workbook-rels.xlsx",
                             "styles.xlsx", "sheets.xlsx"}) {
        SCOPED_TRACE(file);
        const ChildText run = run_in_child_text([&] {
            auto range = read_first(folder / file);
            // The outcome joins the height with A2's kind cast to int, so it can be formatted and
            // compared as text.
            return fmt::format("{} {}", range.height(), static_cast<int>(range.get(1, 0)->kind));
        });
        EXPECT_TRUE(run.ok);
        EXPECT_EQ(run.text, fmt::format("2 {}", static_cast<int>(CellKind::date_time)));
        EXPECT_LT(run.grown_mib, 32);
    }
}

// An error quotes at most 40 characters of the value it names (an 8 MiB value gave an 8 MiB
// error), and at most 80 of a part name.
TEST(WorkbookBombs, ErrorsQuoteShortExcerpts) {
    TempFolder folder;
    // An excerpt is 40 characters followed by "…".
    const std::string x40 = std::string(40, 'x') + "\u2026";
    const std::string long_value = "1,5" + std::string(100'000, 'x');
    // The quoted value is its first 40 characters: "1,5" and 37 'x'.
    const std::string one_five = "1,5" + std::string(37, 'x') + "\u2026";
    auto cell = [](const std::string& attributes, const std::string& value) {
        return "<row r=\"1\"><c r=\"A1\" " + attributes + "><v>" + value + "</v></c></row>";
    };
    // Every value is far longer than an excerpt: the bad number, boolean and shared-string index
    // start with "1,5"; the type, reference, row number and sheet fields are 10,000 characters.
    // The 8 MiB number gets the cell-length refusal rather than the invalid-number one.
    std::vector<BombCase> cases = {
        {"number.xlsx", single_sheet_workbook(cell("", long_value)),
         sheet_part + "cell A1: invalid number \"" + one_five + "\""},
        {"boolean.xlsx", single_sheet_workbook(cell("t=\"b\"", long_value)),
         sheet_part + "cell A1: invalid boolean \"" + one_five + "\""},
        {"shared.xlsx", single_sheet_workbook(cell("t=\"s\"", long_value)),
         sheet_part + "cell A1: shared string \"" + one_five + "\" does not exist"},
        {"type.xlsx", single_sheet_workbook(cell("t=\"" + std::string(10'000, 'x') + "\"", "1")),
         sheet_part + "cell A1: unknown cell type \"" + x40 + "\""},
        {"reference.xlsx",
         single_sheet_workbook("<row><c r=\"" + std::string(10'000, 'x') + "\"><v>1</v></c></row>"),
         sheet_part + "invalid cell reference \"" + x40 + "\""},
        {"row.xlsx",
         single_sheet_workbook("<row r=\"" + std::string(10'000, 'x') + "\"><c><v>1</v></c></row>"),
         sheet_part + "invalid row number \"" + x40 + "\""},
        {"big-number.xlsx", single_sheet_workbook(cell("", std::string(8u << 20, '7'))),
         sheet_part + "cell A1: the text is longer than 32767 characters, more than a cell holds"},
        {"sheet.xlsx",
         workbook_listing("<sheet name=\"" + std::string(10'000, 'x') + "\" r:id=\"" +
                              std::string(10'000, 'y') + "\"/>",
                          ""),
         "workbook part xl/workbook.xml: sheet \"" + x40 + "\" has no relationship \"" +
             std::string(40, 'y') + "\u2026\""},
    };
    // The sheet's relationship target becomes a 10,000-character name that is not in the archive.
    // The missing-part error quotes the path cut to 80 characters: 14 for "xl/worksheets/" and 66
    // 'z'.
    auto missing_part = single_sheet_workbook(title_row);
    missing_part[2].data = replace_once(missing_part[2].data, "worksheets/sheet1.xml",
                                        "worksheets/" + std::string(10'000, 'z'));
    cases.push_back({"part.xlsx", missing_part,
                     "workbook part missing: xl/worksheets/" + std::string(66, 'z') + "\u2026"});
    expect_bomb_outcomes(folder.path(), std::move(cases));
}

TEST(XlsxNumberFormats, DatesTimesAndElapsedTimesAreTold) {
    struct Case {
        const char* code;
        NumberFormatKind kind;
    };
    // Quoted or backslash-escaped text, bracketed colours, locale or currency tags and "@" all
    // leave a code numeric. Day, month, year or hour letters in either case make it date_time, and
    // a bracketed hour or minute count makes it a duration.
    const Case cases[] = {
        {"General", NumberFormatKind::number},
        {"0.00", NumberFormatKind::number},
        {"#,##0.00\\ \"руб.\"", NumberFormatKind::number},
        {"0.00E+00", NumberFormatKind::number},
        {"[Red]#,##0;[Blue]-#,##0", NumberFormatKind::number},
        {"#,##0\\ [$₽-419]", NumberFormatKind::number},
        {"0\" дней\"", NumberFormatKind::number},
        {"_-* #,##0_-", NumberFormatKind::number},
        {"@", NumberFormatKind::number},
        {"dd.mm.yyyy", NumberFormatKind::date_time},
        {"[$-419]d mmmm yyyy", NumberFormatKind::date_time},
        {"h:mm AM/PM", NumberFormatKind::date_time},
        {"YYYY-MM-DD HH:MM:SS", NumberFormatKind::date_time},
        {"[h]:mm:ss", NumberFormatKind::duration},
        {"[MM]:ss", NumberFormatKind::duration},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xlsx::custom_number_format_kind(c.code), c.kind) << c.code;

    // Built-in ids are classified from the id alone, with no format text. Only the ids listed here
    // are pinned; the ids between them are not checked by this test.
    EXPECT_EQ(xlsx::builtin_number_format_kind(0), NumberFormatKind::number);
    EXPECT_EQ(xlsx::builtin_number_format_kind(4), NumberFormatKind::number);
    EXPECT_EQ(xlsx::builtin_number_format_kind(14), NumberFormatKind::date_time);
    EXPECT_EQ(xlsx::builtin_number_format_kind(22), NumberFormatKind::date_time);
    EXPECT_EQ(xlsx::builtin_number_format_kind(45), NumberFormatKind::date_time);
    EXPECT_EQ(xlsx::builtin_number_format_kind(46), NumberFormatKind::duration);
    EXPECT_EQ(xlsx::builtin_number_format_kind(49), NumberFormatKind::number);
}

}  // namespace
}  // namespace vornex
