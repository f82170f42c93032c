#include "files/xlsx_export.h"

#include <gtest/gtest.h>

#include "store/catalog_store.h"
#include "store/database.h"
#include "support/estimate_fixtures.h"
#include "support/temp_folder.h"
#include "support/workbook_check.h"

namespace vornex {
namespace {

using Cells = std::map<std::string, std::string>;
using nlohmann::json;

class EstimateWorkbook : public ::testing::Test {
  protected:
    std::filesystem::path write(const EstimateData& data) {
        const auto path = folder / "estimate.xlsx";
        auto written = write_estimate_workbook(data, path);
        EXPECT_TRUE(written) << written.error();
        return path;
    }

    // Column A of rows `first_row` on holding `from` to 80.
    static void add_numbering(Cells& cells, int first_row, int from) {
        for (int number = from, row = first_row; number <= 80; ++number, ++row)
            cells["A" + std::to_string(row)] = "n:" + std::to_string(number);
    }

    static Cells header(std::string object_name) {
        return {{"B1", "t:" + object_name},
                {"A2", "t:№"},
                {"B2", "t:Наименование\u00A0работ\u00A0"},
                {"C2", "t:Ед.изм."},
                {"D2", "t:Объем работ"},
                {"E2", "t:Стоимость"},
                {"F2", "t:Сумма"}};
    }

    TempFolder folder;
};

// Two lines, delivery and advance shown: the layout the imports read back, the live formulas
// with their computed values, the widths, the bold header and the three sheets.
TEST_F(EstimateWorkbook, LayoutFormulasAndCachedValues) {
    const auto path = write(
        make_estimate("Дом у озера",
                      {make_line("full", "Штукатурка", "м2", 10, 450),
                       make_line("full", "Цемент", "мешок", 3, 400.5, std::nullopt, "material")},
                      make_footer(0, 500, 2000, {.delivery = true, .advance = true})));

    Cells expected = header("Дом у озера");
    expected.insert(
        {{"A3", "n:1"},          {"B3", "t:Штукатурка"}, {"C3", "t:м2"},        {"D3", "n:10"},
         {"E3", "n:450"},        {"F3", "n:4500"},       {"A4", "n:2"},         {"B4", "t:Цемент"},
         {"C4", "t:мешок"},      {"D4", "n:3"},          {"E4", "n:400.5"},     {"F4", "n:1201.5"},
         {"E5", "t:Работы"},     {"F5", "n:4500"},       {"E6", "t:Материалы"}, {"F6", "n:1201.5"},
         {"E7", "t:Техника"},    {"F7", "n:0"},          {"E8", "t:Доставка"},  {"F8", "n:500"},
         {"E9", "t:Общий итог"}, {"F9", "n:6201.5"},     {"E10", "t:Аванс"},    {"F10", "n:2000"},
         {"E11", "t:Остаток"},   {"F11", "n:4201.5"}});
    add_numbering(expected, 12, 10);
    EXPECT_EQ(our_cells(path), expected);

    json view = openpyxl_view(path);
    EXPECT_EQ(view["sheets"], json({"Лист1", "Лист2", "Лист3"}));
    EXPECT_EQ(view["cells"]["F3"], "=D3*$E$3");
    EXPECT_EQ(view["cells"]["F4"], "=D4*$E$4");
    EXPECT_EQ(view["cells"]["F9"], "=SUM(F5:F8)");
    EXPECT_EQ(view["cells"]["F11"], "=F9-F10");
    EXPECT_EQ(view["cached"],
              json({{"F3", 4500}, {"F4", 1201.5}, {"F9", 6201.5}, {"F11", 4201.5}}));
    EXPECT_EQ(view["cells"]["B2"], "Наименование\u00A0работ\u00A0");
    EXPECT_EQ(view["header_font"], json({{"bold", true}, {"size", 11}}));
    EXPECT_EQ(view["b1_font"]["bold"], false);
    const std::map<std::string, double> widths{{"A", 3},  {"B", 40}, {"C", 10},
                                               {"D", 12}, {"E", 12}, {"F", 12}};
    for (const auto& [column, width] : widths) {
        // The writer stores the width with the padding of its default font.
        const double stored = view["widths"].value(column, 0.0);
        EXPECT_GE(stored, width) << column;
        EXPECT_LT(stored, width + 1) << column;
    }
}

// An unnamed estimate without lines: B1 is an empty text cell, so the sheet still starts on row 1
// and reads back at the right rows.
TEST_F(EstimateWorkbook, EmptyEstimateKeepsItsEmptyName) {
    const auto path = write(make_estimate("", {}));
    Cells expected = header("");
    expected.insert({{"E3", "t:Работы"},
                     {"F3", "n:0"},
                     {"E4", "t:Материалы"},
                     {"F4", "n:0"},
                     {"E5", "t:Техника"},
                     {"F5", "n:0"},
                     {"E6", "t:Общий итог"},
                     {"F6", "n:0"}});
    add_numbering(expected, 7, 5);
    EXPECT_EQ(our_cells(path), expected);

    json view = openpyxl_view(path);
    EXPECT_EQ(view["types"]["B1"], "s");
    EXPECT_EQ(view["cells"]["F6"], "=SUM(F3:F5)");
    EXPECT_EQ(view["cells"]["A82"], 80);
}

// Unnamed lines and unknown kinds are written as full lines; a section shows only its name, as
// the editor does, whatever numbers it kept; a quantity-only line shows 0 whatever it holds; a
// fixed line shows only its sum.
TEST_F(EstimateWorkbook, LineKinds) {
    const auto path =
        write(make_estimate("Кухня", {make_line("section", "Черновые", "м2", 2, 3),
                                      make_line("full", "", "м", 1.5, 100),
                                      make_line("Full", "Другое", std::nullopt, std::nullopt, 7),
                                      make_line("quantity_only", "Точки", "шт", 4, 50, 99),
                                      make_line("fixed", "Вывоз", "рейс", 1, 2, 3000),
                                      make_line("fixed", "Без суммы", "рейс", 1, 2)}));
    Cells cells = our_cells(path);
    auto row = [&cells](int r) {
        std::vector<std::string> out;
        for (char column : std::string("ABCDEF")) {
            auto it = cells.find(column + std::to_string(r));
            out.push_back(it == cells.end() ? "" : it->second);
        }
        return out;
    };
    using Row = std::vector<std::string>;
    EXPECT_EQ(row(3), (Row{"n:1", "t:Черновые", "", "", "", ""}));
    EXPECT_EQ(row(4), (Row{"n:2", "t:", "t:м", "n:1.5", "n:100", "n:150"}));
    EXPECT_EQ(row(5), (Row{"n:3", "t:Другое", "", "", "n:7", "n:0"}));
    EXPECT_EQ(row(6), (Row{"n:4", "t:Точки", "t:шт", "n:4", "", "n:0"}));
    EXPECT_EQ(row(7), (Row{"n:5", "t:Вывоз", "", "", "", "n:3000"}));
    EXPECT_EQ(row(8), (Row{"n:6", "t:Без суммы", "", "", "", ""}));

    json view = openpyxl_view(path);
    EXPECT_EQ(view["cells"]["F4"], "=D4*$E$4");
    EXPECT_EQ(view["cells"]["F5"], "=D5*$E$5");
    EXPECT_EQ(view["types"]["F6"], "n");
    EXPECT_EQ(view["types"]["B4"], "s");
}

// Names, units, the object name and extras labels are a crew's or a supplier's texts: one that
// starts like a formula is a text cell, never a formula that computes or fetches anything.
TEST_F(EstimateWorkbook, TextsThatStartLikeFormulasStayTexts) {
    EstimateFooter footer;
    footer.extras_json = R"json([{"label":"=WEBSERVICE(\"http://x\")","amount":5}])json";
    const auto path = write(make_estimate(
        "=HYPERLINK(\"http://x\";\"Дом\")",
        {make_line("full", "=1+2", "@шт", 1, 3), make_line("full", "+7 (999)", "-м", 1, 3)},
        footer));
    json view = openpyxl_view(path);
    for (const char* cell : {"B1", "B3", "C3", "B4", "C4", "E8"})
        EXPECT_EQ(view["types"][cell], "s") << cell;
    EXPECT_EQ(view["cells"]["B3"], "=1+2");
    EXPECT_EQ(view["cells"]["E8"], "=WEBSERVICE(\"http://x\")");
    std::vector<std::string> formulas;
    for (const auto& [cell, type] : view["types"].items())
        if (type == "f") formulas.push_back(cell);
    EXPECT_EQ(formulas, (std::vector<std::string>{"F3", "F4", "F9"}));
}

// The numbers below the footer run to 80: none with 76 lines, exactly one with 75.
TEST_F(EstimateWorkbook, NumberingStopsAt80) {
    for (int count : {75, 76}) {
        std::vector<EstimateLine> lines(count, make_line("full", "Работа", "м2", 1, 1));
        Cells cells = our_cells(write(make_estimate("Дом", lines)));
        const int total_row = count + 6;
        EXPECT_EQ(cells["E" + std::to_string(total_row)], "t:Общий итог") << count;
        EXPECT_EQ(cells.count("A" + std::to_string(total_row + 1)), count == 75 ? 1u : 0u) << count;
        if (count == 75) {
            EXPECT_EQ(cells["A82"], "n:80");
        }
        EXPECT_EQ(cells.count("A" + std::to_string(total_row + 2)), 0u) << count;
    }
}

// Extras rows sit between the fixed rows and the total, inside its range; a disabled element
// gives none, a malformed list none at all; blank markup writes no row.
TEST_F(EstimateWorkbook, ExtrasAndMarkupRows) {
    EstimateFooter footer;
    footer.extras_json =
        R"([{"label":"Вывоз","amount":100,"enabled":false},{"amount":"5"},{"label":"Уборка","amount":250}])";
    footer.markup_formula = " \t";
    auto path = write(make_estimate("Дом", {make_line("full", "Работа", "м2", 2, 10)}, footer));
    Cells cells = our_cells(path);
    EXPECT_EQ(cells["E7"], "t:Доп. сумма");
    EXPECT_EQ(cells["F7"], "n:0");
    EXPECT_EQ(cells["E8"], "t:Уборка");
    EXPECT_EQ(cells["E9"], "t:Общий итог");
    EXPECT_EQ(cells["F9"], "n:270");
    // Extras rows do not move the numbering: 1 line gives 6.
    EXPECT_EQ(cells["A10"], "n:6");
    json view = openpyxl_view(path);
    EXPECT_EQ(view["cells"]["F9"], "=SUM(F4:F8)");

    footer.extras_json = "{\"label\":\"x\",\"amount\":1}";
    footer.markup_formula = "работы*0.1";
    cells =
        our_cells(write(make_estimate("Дом", {make_line("full", "Работа", "м2", 2, 10)}, footer)));
    EXPECT_EQ(cells["E7"], "t:Наценка");
    EXPECT_EQ(cells["F7"], "n:2");
    EXPECT_EQ(cells["E8"], "t:Общий итог");
    EXPECT_EQ(cells["F8"], "n:22");
    EXPECT_EQ(cells["A9"], "n:7");
}

// A markup that divides by zero is not a finite number: its cell stays empty rather than making
// the workbook unreadable, and the total's cached value is the sum of what is written.
TEST_F(EstimateWorkbook, NonFiniteValuesLeaveCellsEmpty) {
    EstimateFooter footer;
    footer.markup_formula = "1/0";
    const auto path =
        write(make_estimate("Дом", {make_line("full", "Работа", "м2", 2, 10)}, footer));
    Cells cells = our_cells(path);
    EXPECT_EQ(cells["E7"], "t:Наценка");
    EXPECT_EQ(cells.count("F7"), 0u);
    EXPECT_EQ(cells["F8"], "n:20");
    json view = openpyxl_view(path);
    EXPECT_EQ(view["cells"]["F8"], "=SUM(F4:F7)");
    EXPECT_EQ(view["cached"]["F8"], 20);
}

// What XML 1.0 cannot hold (controls but tab, CR and LF, U+FFFE, bytes that are not UTF-8) comes
// out as U+FFFD, and a text past a cell's 32,767 characters is cut there, so the workbook opens and
// the export succeeds.
TEST_F(EstimateWorkbook, TextsACellCannotHoldAreMadeSafe) {
    const std::string fffd = "\uFFFD";
    const std::string long_name = std::string(32766, 'x') + "\U0001F600";  // 32,768 units
    auto data = make_estimate(
        "Дом\uFFFE", {make_line("full",
                                "a\x01"
                                "b\x1F\tc\xC3",
                                "м\x7F"
                                "2"),
                      make_line("full", std::string(40000, 'y')), make_line("full", long_name)});
    const auto path = write(data);
    json view = openpyxl_view(path);
    EXPECT_EQ(view["cells"]["B1"], "Дом" + fffd);
    EXPECT_EQ(view["cells"]["B3"], "a" + fffd + "b" + fffd + "\tc" + fffd);
    EXPECT_EQ(view["cells"]["C3"],
              "м\x7F"
              "2");
    EXPECT_EQ(view["cells"]["B4"], std::string(32767, 'y'));
    EXPECT_EQ(view["cells"]["B5"], std::string(32766, 'x'));

    TempFolder catalog_folder;
    const CatalogItem item = make_catalog_item("Кран\x02", "work", "\xEF\xBF\xBF");  // U+FFFF
    ASSERT_TRUE(write_catalog_workbook(std::vector<CatalogItem>{item}, catalog_folder / "c.xlsx"));
    view = openpyxl_view(catalog_folder / "c.xlsx");
    EXPECT_EQ(view["cells"]["A2"], "Кран" + fffd);
    EXPECT_EQ(view["cells"]["B2"], fffd);
}

TEST(CatalogWorkbook, ItemsByNameWithTypeAndCategoryWords) {
    TempFolder folder;
    auto db = open_database(":memory:");
    ASSERT_TRUE(db) << db.error();
    const auto path = folder / "catalog.xlsx";

    auto write = [&] {
        auto items = catalog_items_for_export(db->get());
        ASSERT_TRUE(items) << items.error();
        ASSERT_TRUE(write_catalog_workbook(*items, path));
    };
    write();
    const Cells header{{"A1", "t:Наименование"},
                       {"B1", "t:Ед.изм."},
                       {"C1", "t:Цена"},
                       {"D1", "t:Тип"},
                       {"E1", "t:Категория"}};
    EXPECT_EQ(our_cells(path), header);

    ASSERT_TRUE(exec_sql(db->get(), R"(
        INSERT INTO catalog_items (name, unit, default_price, line_type, category) VALUES
          ('Кран', 'смена', 5000, 'full', 'equipment'),
          ('Бетон', 'м3', 4200.5, 'quantity_only', 'material'),
          ('Вывоз', NULL, NULL, 'fixed', 'work'),
          ('Анкер', 'шт', 12, 'other', 'Material');)"));
    write();
    Cells expected = header;
    expected.insert({{"A2", "t:Анкер"},
                     {"B2", "t:шт"},
                     {"C2", "n:12"},
                     {"D2", "t:Полная"},
                     {"E2", "t:Работа"},
                     {"A3", "t:Бетон"},
                     {"B3", "t:м3"},
                     {"C3", "n:4200.5"},
                     {"D3", "t:Без цены"},
                     {"E3", "t:Материал"},
                     {"A4", "t:Вывоз"},
                     {"D4", "t:Фикс. сумма"},
                     {"E4", "t:Работа"},
                     {"A5", "t:Кран"},
                     {"B5", "t:смена"},
                     {"C5", "n:5000"},
                     {"D5", "t:Полная"},
                     {"E5", "t:Техника"}});
    EXPECT_EQ(our_cells(path), expected);

    json view = openpyxl_view(path);
    EXPECT_EQ(view["sheets"], json({"Лист1"}));
    EXPECT_GE(view["widths"].value("A", 0.0), 60);
    EXPECT_LT(view["widths"].value("A", 0.0), 61);
    EXPECT_EQ(view["header_font"]["bold"], false);
}

}  // namespace
}  // namespace vornex
