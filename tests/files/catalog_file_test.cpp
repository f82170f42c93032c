/*
 * Exercises read_catalog_file and the helpers behind it. Each test writes a workbook or CSV into a
 * TempFolder, reads it back, and compares the CatalogFileData with what the layout should give:
 * its SeedItem list, the skipped count and whether a header row was found. The cases cover a
 * header anywhere in the first 20 rows, the estimate export with its Сумма column, single-column
 * lists, formula and date cells, file errors, CSV delimiters, quoting, byte order marks and
 * encodings. Files built to claim huge sizes run in a child whose memory is measured. The last two
 * tests call map_header_roles, parse_decimal, cell_text, cell_number and column_text directly.
 */
#include "files/catalog_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/peak_memory.h"
#include "support/temp_folder.h"
#include "support/xlsx_fixtures.h"

namespace vornex {

// Readable failures; internal linkage, so other test files may print SeedItem their own way.
static void PrintTo(const SeedItem& s, std::ostream* os) {
    *os << "{" << s.name << " | " << s.unit.value_or("-") << " | " << s.category << " | "
        << s.line_type << " | " << (s.price ? std::to_string(*s.price) : "-") << " | "
        << (s.cost_price ? std::to_string(*s.cost_price) : "-") << " | " << s.sku.value_or("-")
        << (s.line_type_given ? " | type given" : "")
        << (s.category_given ? " | category given" : "") << "}";
}

namespace {

// Writes the bytes as given, in binary mode so no newline is translated. The temporary stream is
// closed at the end of the statement, so the file is complete before the test reads it.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Takes the fields in the order the tests think of them (name, category, type, unit, prices, sku)
// and places them in SeedItem's own order. The type defaults to "full", and both *_given flags are
// left false by aggregate initialisation, as for items whose type and category were not read from
// a column.
SeedItem item(std::string name, std::string category, std::string line_type = "full",
              std::optional<std::string> unit = {}, std::optional<double> price = {},
              std::optional<double> cost_price = {}, std::optional<std::string> sku = {}) {
    return SeedItem{std::move(name), std::move(unit), std::move(category), std::move(line_type),
                    price,           cost_price,      std::move(sku)};
}

// The item as read through a type and a category column that named both.
SeedItem given(SeedItem item) {
    item.line_type_given = true;
    item.category_given = true;
    return item;
}

// On failure this records a non-fatal expectation with the path and error, then returns an empty
// CatalogFileData. The test's later checks then fail against empty data instead of dereferencing a
// missing value.
CatalogFileData read_ok(const std::filesystem::path& path) {
    auto data = read_catalog_file(path);
    EXPECT_TRUE(data) << path << ": " << data.error();
    return data ? *data : CatalogFileData{};
}

// none is an empty cell; n and t wrap a number or a text so that sheet rows can be written inline.
const SheetValue none{};
SheetValue n(double value) { return value; }
SheetValue t(const char* text) { return std::string(text); }

TEST(CatalogFileWorkbook, HeaderLayoutFromTheFirstUsedCell) {
    TempFolder folder;
    // The used cells start at C5; an empty row between data rows counts as skipped.
    write_xlsx(folder / "table.xlsx",
               {
                   {t("Артикул"), t("  НАИМЕНОВАНИЕ "), t("Ёд"), t("Цена"), t("price"),
                    t("Себестоимость"), t("Ед.изм.")},
                   {t(" A-1 "), t(" Кирпич "), t("шт"), n(18.5), n(99), t("12,5"), t("x")},
                   {},
                   {none, t("Монтаж розеток"), none, t("1\u00a0200"), none, n(300)},
                   {n(1002), t("Аренда экскаватора"), t("смена"), t("1200,50")},
                   {t("B-7"), t("   "), t("шт"), n(5)},
               },
               4, 2);
    CatalogFileData data = read_ok(folder / "table.xlsx");
    EXPECT_TRUE(data.header_layout);
    // The two skipped rows are the empty row and the B-7 row, whose name is only blanks.
    EXPECT_EQ(data.skipped, 2u);
    EXPECT_EQ(data.items,
              (std::vector<SeedItem>{
                  item("Кирпич", "material", "full", "шт", 18.5, 12.5, "A-1"),
                  item("Монтаж розеток", "work", "full", {}, 1200, 300),
                  item("Аренда экскаватора", "equipment", "full", "смена", 1200.5, {}, "1002"),
              }));
}

// A price list as crews keep it: a title (merged across the columns, so its text is in the first
// cell), an empty row, the header with titles that carry a dot or a currency, a section heading
// in the number column, then the items.
TEST(CatalogFileWorkbook, PriceListUnderATitle) {
    TempFolder folder;
    write_xlsx(folder / "прайс.xlsx",
               {
                   {t("Прайс-лист на отделочные работы, 2025")},
                   {},
                   {t("№"), t("Наименование"), t("Ед."), t("Цена, руб."), t("Артикул")},
                   {t("1. Стены")},
                   {n(1), t("Штукатурка стен"), t("м²"), t("1 350,50"), t("Ш-01")},
                   {n(2), t("Шпаклёвка стен"), t("м²"), n(420), t("Ш-02")},
                   {n(3), t("Грунтовка"), t("м²"), t("по запросу"), n(1003)},
               });
    CatalogFileData data = read_ok(folder / "прайс.xlsx");
    EXPECT_TRUE(data.header_layout);
    EXPECT_EQ(data.skipped, 3u);  // the title, the empty row and the section heading
    // «Цена, руб.» maps to price and "1 350,50" reads as 1350.5. «по запросу» is no number, yet
    // its row is still an item with no price. The № column is not read, and the numeric sku 1003
    // becomes text.
    EXPECT_EQ(data.items, (std::vector<SeedItem>{
                              item("Штукатурка стен", "work", "full", "м²", 1350.5, {}, "Ш-01"),
                              item("Шпаклёвка стен", "material", "full", "м²", 420, {}, "Ш-02"),
                              item("Грунтовка", "material", "full", "м²", {}, {}, "1003"),
                          }));

    // The header is looked for in the first 20 rows only; a name title in row 21 heads nothing.
    SheetRows far(20, {t("Прайс")});
    far.push_back({t("Наименование"), t("Цена")});
    far.push_back({t("Кирпич"), n(10)});
    write_xlsx(folder / "far.xlsx", far);
    CatalogFileData none_found = read_ok(folder / "far.xlsx");
    // No header is within reach, so the sheet is read one item per first cell: the 20 titles,
    // «Наименование» and «Кирпич» give 20 + 1 + 1 = 22 items.
    EXPECT_FALSE(none_found.header_layout);
    EXPECT_EQ(none_found.items.size(), 22u);  // one item per first cell

    // A title directly above the header is no estimate: the estimate layout needs "Сумма".
    write_xlsx(folder / "close.xlsx",
               {{t("Прайс ООО «Ремонт»")},
                {t("№"), t("Наименование"), t("Ед. изм."), t("Цена (руб.)"), t("Артикул")},
                {n(1), t("Кладка кирпича"), t("м³"), n(4200), n(1002)}});
    CatalogFileData close = read_ok(folder / "close.xlsx");
    EXPECT_TRUE(close.header_layout);
    // Only the title row is skipped; «Ед. изм.» and «Цена (руб.)» still map to unit and price.
    EXPECT_EQ(close.skipped, 1u);
    EXPECT_EQ(
        close.items,
        (std::vector<SeedItem>{item("Кладка кирпича", "work", "full", "м³", 4200, {}, "1002")}));
}

TEST(CatalogFileCsv, PriceListUnderATitle) {
    TempFolder folder;
    // As a spreadsheet saves it: the title and the empty row keep their separators.
    write_text(folder / "прайс.csv",
               "Прайс-лист на 2025;;;;\n;;;;\n"
               "№;Наименование работ;Ед. изм.;Цена, руб.;Артикул\n"
               "1. Стены;;;;\n"
               "1;Штукатурка стен;м²;1\u00a0350,50;Ш-01\n"
               "2;Шпаклёвка стен;м²;420;Ш-02\n");
    CatalogFileData data = read_ok(folder / "прайс.csv");
    EXPECT_TRUE(data.header_layout);
    // Skipped are the title line, the line of bare separators and the section heading «1. Стены».
    EXPECT_EQ(data.skipped, 3u);
    EXPECT_EQ(data.items, (std::vector<SeedItem>{
                              item("Штукатурка стен", "work", "full", "м²", 1350.5, {}, "Ш-01"),
                              item("Шпаклёвка стен", "material", "full", "м²", 420, {}, "Ш-02"),
                          }));

    std::string far;
    for (int i = 0; i < 20; ++i) far += "Прайс;\n";
    write_text(folder / "far.csv", far + "Наименование;Цена\nКирпич;10\n");
    CatalogFileData none_found = read_ok(folder / "far.csv");
    // Unlike the workbook with the header at the same distance, the CSV gives no items at all and
    // counts no skipped records.
    EXPECT_TRUE(none_found.items.empty());
    EXPECT_EQ(none_found.skipped, 0u);
}

TEST(CatalogFileWorkbook, StrayValueInTheLastColumn) {
    TempFolder folder;
    // 16,383 empty cells followed by "x" put the value in column 16,384 (XFD), the last column a
    // sheet has.
    std::vector<SheetValue> stray(16383, none);
    stray.push_back(t("x"));
    write_xlsx(folder / "stray.xlsx",
               {{t("Наименование"), t("Цена")}, {t("Кирпич"), n(10)}, stray});
    CatalogFileData data = read_ok(folder / "stray.xlsx");
    EXPECT_EQ(data.items, (std::vector<SeedItem>{item("Кирпич", "material", "full", {}, 10)}));
    // The stray row has no name, so it is counted as skipped; the two titled columns still give
    // Кирпич at 10.
    EXPECT_EQ(data.skipped, 1u);
}

// Files that claim far more than they hold: memory follows the cells and strings the file
// holds and the command uses. Each read runs in a child whose peak memory is measured.
TEST(CatalogFileBombs, MemoryFollowsWhatTheFileHolds) {
    TempFolder folder;
    const std::string name_cell =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Наименование</t></is></c>";
    {
        // A title in the last column and a value 200,000 rows down: 1.4 KB.
        write_zip(
            folder / "far.xlsx",
            single_sheet_workbook(
                name_cell + "<c r=\"XFD1\" t=\"inlineStr\"><is><t>Цена</t></is></c></row>"
                            "<row r=\"200000\"><c r=\"A200000\" t=\"inlineStr\"><is><t>Кирпич</t>"
                            "</is></c></row>"));
        // 64 MiB of empty shared strings, the last one named by a cell.
        std::string strings;
        // Each "<si><t/></si>" entry is 13 bytes, so 64 MiB = 67,108,864 bytes gives 5,162,220
        // entries. The appended Кирпич entry then has zero-based index count, which is the index
        // cell A2 names.
        const std::size_t count = (64u << 20) / 13;
        // The extra 32 bytes cover the final "<si><t>Кирпич</t></si>" entry, which is 28 bytes in
        // UTF-8.
        strings.reserve(count * 13 + 32);
        for (std::size_t i = 0; i < count; ++i) strings += "<si><t/></si>";
        strings += "<si><t>Кирпич</t></si>";
        write_zip(folder / "strings.xlsx",
                  single_sheet_workbook(name_cell + "</row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>" +
                                            std::to_string(count) + "</v></c></row>",
                                        strings));
        strings = {};
        // 128 MiB of empty rows.
        std::string rows = name_cell + "</row>";
        rows.reserve((128u << 20) + 256);
        while (rows.size() < (128u << 20)) rows += "<row r=\"2\"/>";
        rows += "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>Кирпич</t></is></c></row>";
        write_zip(folder / "rows.xlsx", single_sheet_workbook(rows));
        rows = {};
        // 32 MiB of ";" in one CSV line.
        write_text(folder / "semicolons.csv", std::string(32u << 20, ';'));
    }
    struct Case {
        const char* file;
        std::vector<SeedItem> items;
        std::size_t skipped;
    };
    // far.xlsx skips rows 2 through 199,999: 199,998 empty rows. Its price title sits in XFD1 and
    // no cell lies under it, so Кирпич has no price. In rows.xlsx the millions of row-2 elements
    // count as a single skipped row. The semicolon line has no name title, so it gives nothing.
    const Case cases[] = {
        {"far.xlsx", {item("Кирпич", "material")}, 199'998},
        {"strings.xlsx", {item("Кирпич", "material")}, 0},
        {"rows.xlsx", {item("Кирпич", "material")}, 1},
        {"semicolons.csv", {}, 0},
    };
    for (const Case& c : cases) {
        // The lambda returns a bool instead of asserting, so the outcome comes back through
        // ChildRun together with the child's peak memory.
        ChildRun run = run_in_child([&] {
            auto data = read_catalog_file(folder / c.file);
            return data && data->items == c.items && data->skipped == c.skipped;
        });
        EXPECT_TRUE(run.ok) << c.file;
        // The bound is 128 MiB, even though each file claims at least 64 MiB of content or 200,000
        // rows by 16,384 columns.
        EXPECT_LT(run.peak_mib, 128) << c.file;
    }
}

// A CSV field longer than a spreadsheet cell holds (32,767 characters) refuses the file, in the
// titles or in a column the reader takes: a 700 MB name aborted the import, and one of 250 MiB was
// imported and slowed every search after. A column no title names is not looked at.
TEST(CatalogFileBombs, CsvFieldsLongerThanACellAreRefused) {
    TempFolder folder;
    auto repeated = [](std::string_view piece, std::size_t count) {
        std::string out;
        for (std::size_t k = 0; k < count; ++k) out += piece;
        return out;
    };
    // The limit counts characters, not bytes: Ж is two bytes in UTF-8, so at_limit is 65,534 bytes
    // and is still accepted.
    const std::string at_limit = repeated("Ж", 32'767);
    const std::string over = repeated("Ж", 32'768);
    const std::string too_long = "the text is longer than 32767 characters, more than a cell holds";
    struct Case {
        const char* file;
        std::string text;
        std::string error;  // empty: read, giving one item
    };
    // Records and fields are numbered from 1, with the title line as record 1. An over-long field
    // refuses the file in the name column, in a taken price column, even quoted, and in any title.
    // In untitled.csv the long field lies under "x", a title with no role, so it is not looked at.
    const Case cases[] = {
        {"at-limit.csv", "Наименование\n" + at_limit, ""},
        {"name.csv", "Наименование\n" + over, "record 2, field 1: " + too_long},
        {"price.csv", "Наименование;Цена\nКирпич;1\nПесок;\"" + over + "\"\n",
         "record 3, field 2: " + too_long},
        {"title.csv", over + ";Наименование\nКирпич\n", "record 1, field 1: " + too_long},
        {"untitled.csv", "Наименование;;x\nКирпич;;" + over + "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_text(folder / c.file, c.text);
        auto data = read_catalog_file(folder / c.file);
        if (c.error.empty()) {
            ASSERT_TRUE(data) << data.error().substr(0, 200);
            EXPECT_EQ(data->items.size(), 1u);
        } else {
            ASSERT_FALSE(data);
            EXPECT_EQ(data.error(), c.error);
        }
    }
    // The field at the limit comes back whole, all 32,767 characters.
    EXPECT_EQ(read_ok(folder / "at-limit.csv").items.at(0).name, at_limit);

    // 32 Mi copies of the two-byte Ж make 64 MiB, so the bound of 96 MiB leaves about 32 MiB
    // beyond the file itself.
    write_text(folder / "huge.csv", "Наименование\n" + repeated("Ж", 32u << 20));
    const ChildText run = run_in_child_text([&] {
        auto data = read_catalog_file(folder / "huge.csv");
        return data ? std::string("read") : data.error();
    });
    EXPECT_EQ(run.text, "record 2, field 1: " + too_long);
    EXPECT_LT(run.grown_mib, 96);  // the file is read whole: 64 MiB
}

TEST(CatalogFileWorkbook, EstimateExportLayout) {
    TempFolder folder;
    write_xlsx(folder / "estimate.xlsx",
               {
                   {none, t("Квартира на Лесной")},
                   {t("№"), t("Наименование работ"), t("Ед."), t("Кол-во"), t("Цена"), t("Сумма")},
                   {n(1), t("Монтаж розеток"), t("шт"), n(10), n(350), n(3500)},
                   {n(2), t("Выезд специалиста"), none, none, none, n(1500)},
                   {n(3), t("Кабель ВВГнг"), t("м"), n(25), none, n(0)},
                   {n(4), t("Уборка"), none, none, none, n(0)},
                   {n(5), t(" Штукатурка стен "), t(" м² "), n(12), n(0), n(0)},
                   {n(6), t("Клей"), none, n(3), t("450,5"), n(1351.5)},
                   {none, none, none, none, t("Материалы"), n(1000)},
                   {n(7)},
               });
    CatalogFileData data = read_ok(folder / "estimate.xlsx");
    // The Сумма title in the second row selects the estimate layout, which reports no header
    // layout.
    EXPECT_FALSE(data.header_layout);
    EXPECT_EQ(data.skipped, 0u);
    // The line type follows the amounts. Quantity and price give "full" with the price. Only a sum
    // gives "fixed" with that sum as price. A unit or quantity with no price and a zero sum gives
    // "quantity_only". A zero price leaves the line "full" with no price, and names and units are
    // trimmed. Уборка, with only a zero sum, the footer row with no name and the bare number 7
    // give no item, and none of them counts as skipped.
    EXPECT_EQ(data.items, (std::vector<SeedItem>{
                              item("Монтаж розеток", "work", "full", "шт", 350),
                              item("Выезд специалиста", "material", "fixed", {}, 1500),
                              item("Кабель ВВГнг", "material", "quantity_only", "м"),
                              item("Штукатурка стен", "work", "full", "м²"),
                              item("Клей", "material", "full", {}, 450.5),
                          }));
}

// The estimate CSV export read back: its lines as the workbook's are, up to the footer block
// ("Работы", "Материалы", "Техника" without a number); rows that only look like the block's
// start are lines.
TEST(CatalogFileCsv, EstimateExportLayout) {
    TempFolder folder;
    write_text(folder / "смета.csv",
               "\xEF\xBB\xBF№;Наименование;Ед.;Кол-во;Цена;Сумма\n"
               "1;Черновые работы;;;;\n"
               "2;Штукатурка стен;м²;42,5;1 350,5;57396,25\n"
               ";Работы;;;;500\n"
               ";Материалы;кг;2;;0\n"
               "3;Вывоз мусора;;;;4000\n"
               "4;Гвозди;кг;2;;0\n"
               ";Работы;;;;61396,25\n;Материалы;;;;0\n;Техника;;;;0\n;Общий итог;;;;61396,25\n"
               ";Доставка;;;;3500\n;Уборка;;;;2500\n;Наценка;;;;100\n");
    // The byte order mark before № does not stop the № title from being found.
    CatalogFileData data = read_ok(folder / "смета.csv");
    EXPECT_FALSE(data.header_layout);
    EXPECT_EQ(data.skipped, 0u);
    // Черновые работы has no amounts and gives nothing. The first Работы and Материалы rows are
    // not followed by Техника, so they come back as lines. Reading ends at the block from the
    // second Работы, so Общий итог, Доставка, Уборка and Наценка give no items.
    EXPECT_EQ(data.items, (std::vector<SeedItem>{
                              item("Штукатурка стен", "work", "full", "м²", 1350.5),
                              item("Работы", "material", "fixed", {}, 500),
                              item("Материалы", "material", "quantity_only", "кг"),
                              item("Вывоз мусора", "material", "fixed", {}, 4000),
                              item("Гвозди", "material", "quantity_only", "кг"),
                          }));
}

TEST(CatalogFileWorkbook, SingleColumnAndDegenerateSheets) {
    TempFolder folder;
    // No name title and no estimate title in the second row: one item per non-empty first cell.
    write_xlsx(folder / "list.xlsx", {{t("Работы по дому"), t("x")},
                                      {t("Покраска стен"), t("Наименований нет")},
                                      {},
                                      {n(18)},
                                      {n(1.25)},
                                      {none, t("только вторая")}});
    write_xlsx(folder / "header-only.xlsx", {{t("Наименование"), t("Цена")}});
    write_xlsx(folder / "one-row.xlsx", {{t(" Кладка кирпича "), t("шт"), n(10)}});
    write_xlsx(folder / "empty.xlsx", {});

    // Neither a name title nor an estimate title appears, so each non-empty first cell becomes a
    // name. The numbers 18 and 1.25 become the names "18" and "1.25". The second column, and a row
    // with only a second cell, are ignored.
    CatalogFileData list = read_ok(folder / "list.xlsx");
    EXPECT_FALSE(list.header_layout);
    EXPECT_EQ(list.items, (std::vector<SeedItem>{
                              item("Работы по дому", "material"), item("Покраска стен", "work"),
                              item("18", "material"), item("1.25", "material")}));

    CatalogFileData header_only = read_ok(folder / "header-only.xlsx");
    EXPECT_TRUE(header_only.header_layout);
    EXPECT_TRUE(header_only.items.empty());
    // A header with no rows under it is a header layout with nothing read and nothing skipped.
    EXPECT_EQ(header_only.skipped, 0u);

    CatalogFileData one_row = read_ok(folder / "one-row.xlsx");
    EXPECT_FALSE(one_row.header_layout);
    // One row is no header: its trimmed first cell is the item, and "шт" and 10 are not read.
    EXPECT_EQ(one_row.items, (std::vector<SeedItem>{item("Кладка кирпича", "work")}));

    CatalogFileData empty = read_ok(folder / "empty.xlsx");
    EXPECT_FALSE(empty.header_layout);
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.skipped, 0u);
}

TEST(CatalogFileWorkbook, FormulaResultsAndDatesInAHandWrittenWorkbook) {
    TempFolder folder;
    // Formula cells count by their cached values; a date-formatted number is neither text nor
    // number, so it names nothing and prices nothing.
    write_zip(
        folder / "formulas.xlsx",
        single_sheet_workbook(
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
            "<row r=\"2\"><c r=\"A2\" t=\"str\"><f>\"Монтаж \"&amp;\"щита\"</f><v>Монтаж "
            "щита</v></c>"
            "<c r=\"B2\"><f>100*1.5</f><v>150</v></c></row>"
            "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c><c r=\"B3\" "
            "s=\"1\"><v>45000</v></c></row>"
            "<row r=\"4\"><c r=\"A4\" s=\"1\"><v>45001</v></c><c r=\"B4\"><v>7</v></c></row>"
            "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>3</v></c><c r=\"B5\" "
            "t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>",
            "<si><t>Наименование</t></si><si><t>Цена</t></si><si><t>Гипс</t></si><si><t>Цемент</"
            "t></si>",
            "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>"));
    CatalogFileData data = read_ok(folder / "formulas.xlsx");
    EXPECT_TRUE(data.header_layout);
    // The one skipped row is row 4, whose name cell is a date. Гипс keeps no price from its date
    // cell, and Цемент none from its error cell. The formula cells give their cached "Монтаж щита"
    // and 150.
    EXPECT_EQ(data.skipped, 1u);
    EXPECT_EQ(data.items,
              (std::vector<SeedItem>{item("Монтаж щита", "work", "full", {}, 150),
                                     item("Гипс", "material"), item("Цемент", "material")}));
}

TEST(CatalogFileWorkbook, FileErrorsPassUp) {
    TempFolder folder;
    // A .txt file is not read as CSV: it goes to the workbook reader and fails as a zip.
    write_text(folder / "items.txt", "Наименование;Цена\nКирпич;10\n");
    // The content starts with the zip local-file signature, yet the reader still reports no zip
    // archive.
    write_text(folder / "broken.xlsx", "PK\x03\x04 not really");
    auto parts = single_sheet_workbook("");
    // The workbook part is replaced by one with an empty sheets list, which reads as "no sheet".
    parts[1].data = std::string("<workbook xmlns=\"") + spreadsheet_ns + "\"><sheets/></workbook>";
    write_zip(folder / "nosheet.xlsx", parts);

    struct Case {
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        {"items.txt", "not a valid XLSX workbook: Not a zip archive"},
        {"broken.xlsx", "not a valid XLSX workbook: Not a zip archive"},
        {"nosheet.xlsx", "no sheet"},
        {"missing.xlsx", "No such file or directory (os error 2)"},
        {"missing.csv", "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        auto data = read_catalog_file(folder / c.file);
        ASSERT_FALSE(data) << c.file;
        EXPECT_EQ(data.error(), c.error) << c.file;
    }
}

TEST(CatalogFileCsv, ReadsRecordsThroughTheHeader) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<SeedItem> items;
        std::size_t skipped;
    };
    // The delimiter is taken from the first line only, so a ";" in a comma file stays inside the
    // name. A CR alone ends a record, blank lines are no records, and the last record needs no
    // line end. A byte order mark is dropped only at the very start; later it stays in the name as
    // U+FEFF. Quoted fields keep delimiters, doubled quotes and newlines, and an empty quoted sku
    // gives no sku.
    const std::vector<Case> cases = {
        {"semicolon, nameless row skipped",
         "Наименование;Ед.;Цена\r\nКирпич;шт;18,5\r\n;кг;10\r\n",
         {item("Кирпич", "material", "full", "шт", 18.5)},
         1},
        {"comma",
         "Наименование,Ед,Цена\nКирпич,шт,18\n",
         {item("Кирпич", "material", "full", "шт", 18)},
         0},
        {"delimiter from the first line only",
         "name,unit\nКирпич;шт,кг\n",
         {item("Кирпич;шт", "material", "full", "кг")},
         0},
        {"no name title", "Код;Цена\nA-1;10\n", {}, 0},
        {"blank lines are no records, CR endings",
         "name\r\rМонтаж\n\n\r\nКирпич\rГазобетон",
         {item("Монтаж", "work"), item("Кирпич", "material"), item("Газобетон", "material")},
         0},
        {"a byte order mark («CSV UTF-8») is no part of the first title",
         "\xEF\xBB\xBFНаименование;Цена\nКирпич;10\n",
         {item("Кирпич", "material", "full", {}, 10)},
         0},
        {"a byte order mark before another first title",
         "\xEF\xBB\xBF"
         "Код;Наименование\nA-1;Кирпич\n",
         {item("Кирпич", "material", "full", {}, {}, {}, "A-1")},
         0},
        {"a byte order mark only at the start",
         "name;price\n\xEF\xBB\xBFКирпич;10\n",
         {item("\uFEFFКирпич", "material", "full", {}, 10)},
         0},
        {"quoted fields",
         "name;price;sku\n\"Кирпич; \"\"М150\"\"\";\"1200,5\";\"\"\n\"Две\nстроки\";1 200;x\n",
         {item("Кирпич; \"М150\"", "material", "full", {}, 1200.5),
          item("Две\nстроки", "material", "full", {}, 1200, {}, "x")},
         0},
        {"the catalogue export's titles; type and category words read back, others ignored",
         "Наименование;Ед.изм.;Цена;Тип;Категория\n"
         "Вывоз мусора;;7000;Фикс. сумма;Работа\n"
         "Экскаватор;смена;;без цены;ТЕХНИКА\n"
         "Кирпич;шт;18,5;Полная;Материал\n"
         "Гвозди;кг;;штучно;инструмент\n",
         {given(item("Вывоз мусора", "work", "fixed", {}, 7000)),
          given(item("Экскаватор", "equipment", "quantity_only", "смена")),
          given(item("Кирпич", "material", "full", "шт", 18.5)),
          item("Гвозди", "material", "full", "кг")},
         0},
        {"short and long records",
         "sku;name;price\nA\nB;Кирпич;5;extra;more\n;\n",
         {item("Кирпич", "material", "full", {}, 5, {}, "B")},
         2},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        // The same file is overwritten for every case, and its upper-case .CSV extension is still
        // read as CSV.
        write_text(folder / "items.CSV", c.text);
        CatalogFileData data = read_ok(folder / "items.CSV");
        // Every CSV case reports the header layout, even the one whose titles name no column.
        EXPECT_TRUE(data.header_layout) << c.label;
        EXPECT_EQ(data.items, c.items) << c.label;
        EXPECT_EQ(data.skipped, c.skipped) << c.label;
    }
}

// A spreadsheet's plain CSV is in the Windows code page: the user is told to save it as «CSV
// UTF-8», with or without a byte order mark in front.
TEST(CatalogFileCsv, NotUtf8IsRefusedWithWhatToDo) {
    TempFolder folder;
    // The same bytes are written twice, once with a UTF-8 byte order mark in front, and both files
    // must be refused with the same message.
    const std::string cp1251 =
        "\xcd\xe0\xe8\xec\xe5\xed\xee\xe2\xe0\xed\xe8\xe5;\xd6\xe5\xed\xe0\n";
    write_text(folder / "cp1251.csv", cp1251);
    write_text(folder / "bom.csv", "\xEF\xBB\xBF" + cp1251);
    for (const char* file : {"cp1251.csv", "bom.csv"}) {
        auto data = read_catalog_file(folder / file);
        ASSERT_FALSE(data) << file;
        EXPECT_EQ(data.error(),
                  "Файл не в кодировке UTF-8, его не прочитать. Сохраните его в табличной "
                  "программе как «CSV UTF-8» и загрузите снова.")
            << file;
    }
}

TEST(CatalogHeaderRoles, TitlesAndLeftmostColumn) {
    // "Ед.изм.", "Тип" and "Категория" are the catalogue export's own titles.
    std::vector<std::string> row = {
        "Ед.",  "Цена",       "  НАИМЕНОВАНИЕ ",   "price",   "Ёд",   "КОД",       "закуп",
        "Name", "cost_price", "Единица измерения", "Ед.изм.", " ТИП", "Категория", "Тип"};
    // The row holds several titles per role, and the leftmost of each wins. Ед. beats Ёд and
    // Ед.изм. for unit, Цена beats price, КОД gives the sku and закуп the cost. " ТИП" wins type
    // over the later Тип. Name, cost_price and Единица измерения take no role here.
    HeaderRoles roles = map_header_roles(row);
    EXPECT_EQ(roles[HeaderRole::price], 1u);
    EXPECT_EQ(roles[HeaderRole::name], 2u);
    EXPECT_EQ(roles[HeaderRole::unit], 0u);
    EXPECT_EQ(roles[HeaderRole::sku], 5u);
    EXPECT_EQ(roles[HeaderRole::cost], 6u);
    EXPECT_EQ(roles[HeaderRole::type], 11u);
    EXPECT_EQ(roles[HeaderRole::category], 12u);
    EXPECT_TRUE(has_name_column(row));
    // An empty row has no name column.
    EXPECT_FALSE(has_name_column(std::vector<std::string>{}));

    // The titles of price lists as crews keep them: a trailing dot, and anything from the first
    // comma or opening bracket on, say no more than the word before them.
    struct Case {
        const char* title;
        std::optional<HeaderRole> role;
    };
    // Only one trailing dot is dropped: «Ед..» keeps its role-less form. A comma or bracket cuts
    // the title only when a known word stands before it, so «(Цена)» and «Цена руб.» find nothing.
    // A no-break space counts as a blank. A second word is accepted only where the reader knows
    // it, as «работ» after Наименование.
    const Case cases[] = {
        {"Ед.", HeaderRole::unit},
        {"Ед. изм.", HeaderRole::unit},
        {"Ед.изм", HeaderRole::unit},
        {" ед.\u00a0 изм. ", HeaderRole::unit},
        {"Ед. (шт.)", HeaderRole::unit},
        {"Цена, руб.", HeaderRole::price},
        {"Цена (руб.)", HeaderRole::price},
        {"Цена,руб", HeaderRole::price},
        {"Наименование работ", HeaderRole::name},
        {"Наименование\u00a0работ\u00a0", HeaderRole::name},
        {"Наименование, описание", HeaderRole::name},
        {"Артикул.", HeaderRole::sku},
        {"Себестоимость, руб.", HeaderRole::cost},
        // Other words stay what they were: no role.
        {"Ед..", {}},
        {"Единица измерения", {}},
        {"Цена руб.", {}},
        {"Наименование материала", {}},
        {"(Цена)", {}},
        {"Стоимость", {}},
        {".", {}},
    };
    for (const Case& c : cases) {
        HeaderRoles one = map_header_roles(std::vector<std::string>{c.title});
        std::optional<HeaderRole> found;
        // Each one-title row is checked against every role, so a title that maps to none leaves
        // found empty.
        for (std::size_t r = 0; r < header_role_count; ++r)
            if (one.columns[r]) found = static_cast<HeaderRole>(r);
        EXPECT_EQ(found, c.role) << c.title;
    }
}

TEST(CatalogCellReaders, TextsAndNumbers) {
    struct DecimalCase {
        const char* text;
        std::optional<double> value;
    };
    // Either decimal mark is accepted, with a sign or an exponent and with digits on one side of
    // the mark only. Leading or trailing blanks, mixed marks as in "1,200.5", inf, nan, trailing
    // text and an overflowing 1e999 all give no value.
    const DecimalCase decimals[] = {
        {"1200,50", 1200.5}, {"1200.50", 1200.5}, {"-3", -3.0}, {"+2.5", 2.5},     {"1e3", 1000.0},
        {"2,5E-1", 0.25},    {".5", 0.5},         {"5.", 5.0},  {"1 200", 1200.0}, {" 12", {}},
        {"12 ", {}},         {"1,200.5", {}},     {"", {}},     {"-", {}},         {"e5", {}},
        {"1e", {}},          {"inf", {}},         {"nan", {}},  {"12руб", {}},     {"1e999", {}},
    };
    for (const DecimalCase& c : decimals) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;

    // Numbers as Russian spreadsheets write them: digit groups of three after a blank, a
    // no-break or a narrow no-break space, and a decimal comma.
    const DecimalCase grouped[] = {
        {"1 350", 1350.0},
        {"1 350,50", 1350.5},
        {"1\u00a0350,50", 1350.5},
        {"1\u202f350,50", 1350.5},
        {"12 345 678,9", 12345678.9},
        {"-1 350", -1350.0},
        {"+999 000", 999000.0},
        {"1 350.50", 1350.5},
        {"1 35", {}},
        {"1350 000", {}},
        {"1  350", {}},
        {"1 3500", {}},
        {"1 350 ", {}},
        {"1 350,5 0", {}},
        {"1\u2009350", {}},  // a thin space is no mark of ours
        {"0,5 350", {}},
        {"1 350 руб.", {}},
        {"по запросу", {}},
    };
    for (const DecimalCase& c : grouped) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
    // The standard catalogue's own list keeps its plain numbers.
    EXPECT_EQ(parse_decimal("1 350", /*digit_groups=*/false), std::nullopt);
    EXPECT_EQ(parse_decimal("1350,5", /*digit_groups=*/false), 1350.5);

    using xlsx::Cell;
    using xlsx::CellKind;
    struct CellCase {
        Cell cell;
        std::optional<std::string> text;
        std::optional<double> number;
    };
    // An integer or number cell yields both text and number. The text is the shortest form that
    // reads back exactly, always written in full digits without an exponent, as 1e21 and 1.5e-7
    // show. A text cell yields a number only when parse_decimal accepts it, so " 12,5" stays text
    // only. Boolean, date, duration, error and empty cells yield neither.
    const CellCase cells[] = {
        {Cell{.kind = CellKind::integer, .integer = -42}, "-42", -42.0},
        {Cell{.kind = CellKind::number, .number = 18.0}, "18", 18.0},
        {Cell{.kind = CellKind::number, .number = 1.5}, "1.5", 1.5},
        {Cell{.kind = CellKind::number, .number = 0.1 + 0.2}, "0.30000000000000004", 0.1 + 0.2},
        {Cell{.kind = CellKind::number, .number = 1e21}, "1000000000000000000000", 1e21},
        {Cell{.kind = CellKind::number, .number = 1.5e-7}, "0.00000015", 1.5e-7},
        {Cell{.kind = CellKind::text, .text = " 12,5"}, " 12,5", {}},
        {Cell{.kind = CellKind::text, .text = "12,5"}, "12,5", 12.5},
        {Cell{.kind = CellKind::text, .text = "1\u00a0200"}, "1\u00a0200", 1200.0},
        {Cell{.kind = CellKind::boolean, .boolean = true}, {}, {}},
        {Cell{.kind = CellKind::date_time, .number = 45000}, {}, {}},
        {Cell{.kind = CellKind::duration, .number = 1}, {}, {}},
        {Cell{.kind = CellKind::error, .text = "#N/A"}, {}, {}},
        {Cell{}, {}, {}},
    };
    for (const CellCase& c : cells) {
        EXPECT_EQ(cell_text(&c.cell), c.text) << c.text.value_or("(none)");
        EXPECT_EQ(cell_number(&c.cell), c.number) << c.text.value_or("(none)");
    }
    // A missing cell yields neither text nor number.
    EXPECT_EQ(cell_text(nullptr), std::nullopt);
    EXPECT_EQ(cell_number(nullptr), std::nullopt);

    // column_text trims ASCII and Unicode blanks such as U+00A0 and U+2003. Empty or all-blank
    // text, an index past the row's end, and no index at all each give nullopt.
    std::vector<std::string> row = {" a ", "\u00a0\u2003", ""};
    EXPECT_EQ(column_text(row, 0), "a");
    EXPECT_EQ(column_text(row, 1), std::nullopt);
    EXPECT_EQ(column_text(row, 2), std::nullopt);
    EXPECT_EQ(column_text(row, 3), std::nullopt);
    EXPECT_EQ(column_text(row, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vornex
