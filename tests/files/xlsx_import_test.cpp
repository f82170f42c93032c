#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "files/command_fixture.h"
#include "files/export_text.h"
#include "model/catalog_category.h"
#include "model/totals.h"
#include "store/estimate_store.h"
#include "store/import_store.h"
#include "support/estimate_fixtures.h"
#include "support/xlsx_fixtures.h"

namespace vornex {
namespace {

using nlohmann::json;

const SheetValue none{};
SheetValue n(double value) { return value; }
SheetValue t(const char* text) { return std::string(text); }
SheetValue f(std::string formula, double result) {
    return SheetFormula{std::move(formula), result};
}

class XlsxImport : public CommandFixture {
  protected:
    EstimateData imported(const SheetRows& rows) {
        write_xlsx(dir / "in.xlsx", rows);
        json id = call("import_estimate_xlsx", {{"path", (dir / "in.xlsx").string()}});
        EXPECT_TRUE(id.is_number_integer()) << id;
        auto data = load_estimate(db(), id.is_number_integer() ? id.get<std::int64_t>() : 0);
        EXPECT_TRUE(data) << data.error();
        return data.value_or(EstimateData{});
    }

    // The estimate written by the workbook export and read back by the import.
    std::optional<EstimateData> exported_and_imported(std::int64_t estimate_id) {
        const auto path = dir / "дом.xlsx";
        EXPECT_EQ(call("export_estimate_xlsx", {{"id", estimate_id}, {"path", path.string()}}),
                  nullptr);
        json id = call("import_estimate_xlsx", {{"path", path.string()}});
        EXPECT_TRUE(id.is_number_integer()) << id;
        if (!id.is_number_integer()) return std::nullopt;
        auto data = load_estimate(db(), id.get<std::int64_t>());
        EXPECT_TRUE(data) << data.error();
        if (!data) return std::nullopt;
        return *data;
    }

    json import_catalog(const std::string& name, const std::string& csv) {
        std::ofstream(dir / name, std::ios::binary) << csv;
        return call("import_catalog_xlsx", {{"path", (dir / name).string()}});
    }

    // name, unit, price, type, category, sku, cost price of every item, by name.
    std::vector<std::string> catalogue() {
        auto rows =
            Statement::prepare(db(),
                               "SELECT name || '|' || ifnull(unit, '-') || '|' || "
                               "ifnull(default_price, '-') || '|' || "
                               "line_type || '|' || category || '|' || ifnull(sku, '-') || '|' || "
                               "ifnull(cost_price, '-') FROM catalog_items ORDER BY name");
        std::vector<std::string> out;
        while (rows && rows->step().value_or(false)) out.push_back(rows->text(0));
        return out;
    }
};

// A sheet laid out as the estimate export writes it, starting off the corner so that rows and
// columns count from the used range.
SheetRows exported_sheet(double materials_total, bool with_grand_total) {
    SheetRows rows = {
        {none, t("Дом на Озёрной")},
        {t("№"), t("Наименование работ"), t("Ед.изм."), t("Объем работ"), t("Стоимость"),
         t("Сумма")},
        {n(1), t("Кладка стен"), t("м3"), n(12), n(1500), f("=D3*$E$3", 18000)},
        {n(2), t("Кирпич"), t("шт"), n(1000), n(18.5), f("=D4*$E$4", 18500)},
        {n(3), t("Гвозди"), t("кг"), n(2), none, n(0)},
        {n(4), t("Вывоз мусора"), none, none, none, n(7000)},
        {n(5), t("Кровля"), none, none, none, none},
        {n(6), t("Только цена"), none, none, n(50), none},
        {n(7), t("  "), none, none, t("Аванс"), n(1)},
        {none, none, none, none, t("Работы"), n(18000)},
        {none, none, none, none, t("Материалы"), n(materials_total)},
        {none, none, none, none, t("Техника"), n(0)},
        {none, none, none, none, t("Доставка"), n(900)},
    };
    if (with_grand_total)
        rows.push_back({none, none, none, none, t("Общий итог"), f("=SUM(F9:F12)", 0)});
    rows.push_back({none, none, none, none, t("Аванс"), n(10000)});
    rows.push_back({none, none, none, none, t("Доставка материала"), t("1 500")});
    return rows;
}

TEST_F(XlsxImport, EstimateLinesAndLabelRowsOfTheExportLayout) {
    write_xlsx(dir / "in.xlsx", exported_sheet(26500, true), 2, 3);
    json id = call("import_estimate_xlsx", {{"path", (dir / "in.xlsx").string()}});
    ASSERT_TRUE(id.is_number_integer()) << id;
    auto data = load_estimate(db(), id.get<std::int64_t>());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->estimate.object_name, "Дом на Озёрной");
    EXPECT_EQ(data->estimate.mode, "simple");

    struct Expected {
        std::string name, type, category;
        std::optional<std::string> unit;
        std::optional<double> quantity, price, fixed;
    };
    const std::vector<Expected> expected = {
        {"Кладка стен", "full", "work", "м3", 12, 1500, std::nullopt},
        {"Кирпич", "full", "material", "шт", 1000, 18.5, std::nullopt},
        {"Гвозди", "quantity_only", "material", "кг", 2, std::nullopt, std::nullopt},
        {"Вывоз мусора", "fixed", "material", std::nullopt, std::nullopt, std::nullopt, 7000},
        // A name alone is a heading; a name with only a price is no line.
        {"Кровля", "section", std::string(classify_catalog_category("Кровля")), std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
    };
    ASSERT_EQ(data->lines.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const EstimateLine& line = data->lines[k];
        SCOPED_TRACE(expected[k].name);
        EXPECT_EQ(line.name, expected[k].name);
        EXPECT_EQ(line.sort_order, static_cast<int>(k));  // the skipped row takes no number
        EXPECT_EQ(line.line_type, expected[k].type);
        EXPECT_EQ(line.category, expected[k].category);
        EXPECT_EQ(line.unit, expected[k].unit);
        EXPECT_EQ(line.quantity, expected[k].quantity);
        EXPECT_EQ(line.unit_price, expected[k].price);
        EXPECT_EQ(line.fixed_total, expected[k].fixed);
    }
    // "Материалы" held the material lines (18,500 + 7,000) plus an addition of 1,000 above them;
    // "Доставка" right after the category sums is the delivery; after the total only "Аванс"
    // counts, and a label row standing among the lines is none of the footer's.
    EXPECT_EQ(data->footer, (EstimateFooter{data->estimate.id, 1000, 900, 10000, true, true, true,
                                            std::nullopt, std::nullopt}));
}

// The materials figure of a sheet with "Общий итог" already holds the material lines: re-importing
// never counts them twice, and only what is left beyond them is the addition.
TEST_F(XlsxImport, MaterialsAdditionOfOurOwnWorkbooks) {
    struct Case {
        double materials_total;
        bool grand_total;
        double addition;
        bool shown;
    };
    const Case cases[] = {
        {25500, true, 0, false},      // exactly the lines: no addition
        {26500, true, 1000, true},    // the lines and 1,000 more
        {20000, true, -5500, true},   // less than the lines: an addition below 0 (a discount)
        {20000, false, 20000, true},  // a user's sheet: the figure is the addition
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.materials_total);
        EstimateData data = imported(exported_sheet(c.materials_total, c.grand_total));
        EXPECT_DOUBLE_EQ(data.footer.materials, c.addition);
        EXPECT_EQ(data.footer.show_materials, c.shown);
    }
}

// An estimate written by the workbook export comes back with its lines and its footer; the
// materials addition is not counted twice.
TEST_F(XlsxImport, OurOwnWorkbookComesBackAsItWasWritten) {
    auto created = insert_new_estimate(db(), "Дом на Озёрной");
    ASSERT_TRUE(created);
    const auto no = std::nullopt;
    SaveEstimatePayload payload = payload_with_lines(
        *created, {make_line("full", "Кладка стен", "м3", 12, 1500),
                   make_line("full", "Кирпич", "шт", 1000, 18.5, no, "material"),
                   make_line("quantity_only", "Гвозди", "кг", 2, no, no, "material"),
                   make_line("fixed", "Вывоз мусора", no, no, no, 7000, "material")});
    payload.footer.materials = 1000;
    payload.footer.show_materials = true;
    payload.footer.advance = 5000;
    payload.footer.show_advance = true;
    auto saved = store_estimate(db(), payload);
    ASSERT_TRUE(saved) << saved.error();

    auto imported = exported_and_imported(created->estimate.id);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->estimate.object_name, "Дом на Озёрной");
    ASSERT_EQ(imported->lines.size(), saved->lines.size());
    for (std::size_t k = 0; k < saved->lines.size(); ++k) {
        EstimateLine expected = saved->lines[k];
        expected.id = imported->lines[k].id;
        expected.estimate_id = imported->estimate.id;
        EXPECT_EQ(imported->lines[k], expected) << k;
    }
    EXPECT_EQ(imported->footer, (EstimateFooter{imported->estimate.id, 1000, 0, 5000, true, false,
                                                true, std::nullopt, std::nullopt}));
}

// Section headings come back as headings, whether they carry an empty unit (added in the editor)
// or none (from a template): their row holds the name and the sum formula alone. A full line whose
// price was cleared keeps its kind by its sum formula too. A fixed sum of 0 and a quantity-only
// line, whose rows hold plain numbers, keep theirs.
TEST_F(XlsxImport, OurOwnSectionsAndUnpricedLinesKeepTheirKinds) {
    auto created = insert_new_estimate(db(), "Квартира");
    ASSERT_TRUE(created);
    const auto no = std::nullopt;
    SaveEstimatePayload payload = payload_with_lines(
        *created,
        {make_line("section", "1. Демонтаж"), make_line("full", "Демонтаж плитки", "м²", 5, 300),
         make_line("section", "Электрика", ""), make_line("fixed", "Выезд мастера", no, no, no, 0),
         make_line("quantity_only", "Гвозди", "", no, no, no, "material"),
         make_line("full", "Кабель ВВГ", "м", 40, no, no, "material")});
    auto saved = store_estimate(db(), payload);
    ASSERT_TRUE(saved) << saved.error();

    auto imported = exported_and_imported(created->estimate.id);
    ASSERT_TRUE(imported);
    std::vector<std::string> kinds;
    for (const EstimateLine& line : imported->lines)
        kinds.push_back(line.line_type + " " + line.name);
    EXPECT_EQ(kinds, (std::vector<std::string>{"section 1. Демонтаж", "full Демонтаж плитки",
                                               "section Электрика", "fixed Выезд мастера",
                                               "quantity_only Гвозди", "full Кабель ВВГ"}));
    ASSERT_EQ(imported->lines.size(), 6u);
    for (std::size_t k : {0u, 2u}) {
        EXPECT_EQ(imported->lines[k].quantity, std::nullopt) << k;
        EXPECT_EQ(imported->lines[k].unit_price, std::nullopt) << k;
        EXPECT_EQ(imported->lines[k].fixed_total, std::nullopt) << k;
    }
    EXPECT_EQ(imported->lines[3].fixed_total, 0.0);
    EXPECT_EQ(imported->lines[5].quantity, 40.0);
    EXPECT_EQ(imported->lines[5].unit_price, std::nullopt);
}

// Our own workbook comes back with the money it showed: the delivery written as "Доставка", each
// extra with its label and amount, and the markup as a formula of its amount, so the imported
// estimate's total is the exported one.
TEST_F(XlsxImport, OurOwnWorkbookComesBackWithTheSameMoney) {
    auto created = insert_new_estimate(db(), "Дом");
    ASSERT_TRUE(created);
    const auto no = std::nullopt;
    SaveEstimatePayload payload = payload_with_lines(
        *created, {make_line("full", "Кладка стен", "м3", 12, 1500.4),
                   make_line("full", "Кирпич", "шт", 1000, 18.5, no, "material"),
                   make_line("fixed", "Составление сметы", no, no, no, 5000),
                   make_line("full", "Аренда экскаватора", "смена", 2, 18000, no, "equipment")});
    payload.footer.materials = 1234.5;
    payload.footer.show_materials = true;
    payload.footer.delivery = 3500;
    payload.footer.show_delivery = true;
    payload.footer.advance = 50000;
    payload.footer.show_advance = true;
    payload.footer.markup_formula = "(works + materials) * 0.07";
    payload.footer.extras_json =
        R"([{"id":"a","label":"Вывоз мусора","amount":2500,"enabled":true},)"
        R"({"id":"b","label":"Не в смете","amount":999,"enabled":false},)"
        R"({"id":"c","label":"Скидка","amount":-700.25},)"
        R"({"id":"d","label":"","amount":100,"enabled":true}])";
    auto saved = store_estimate(db(), payload);
    ASSERT_TRUE(saved) << saved.error();

    auto imported = exported_and_imported(created->estimate.id);
    ASSERT_TRUE(imported);
    const EstimateTotals before = compute_totals(saved->lines, saved->footer);
    const EstimateTotals after = compute_totals(imported->lines, imported->footer);
    // The markup formula is the amount as the exports print it: equal to a millionth of a rouble.
    EXPECT_NEAR(after.total, before.total, 1e-6);
    EXPECT_NEAR(after.remaining, before.remaining, 1e-6);
    EXPECT_NEAR(after.markup, before.markup, 1e-6);
    EXPECT_DOUBLE_EQ(after.delivery, 3500);
    EXPECT_DOUBLE_EQ(after.extras, 2500 - 700.25 + 100);
    EXPECT_EQ(imported->footer.markup_formula, number_text(before.markup));
    EXPECT_TRUE(imported->footer.show_delivery);
    EXPECT_EQ(
        json::parse(imported->footer.extras_json.value_or("null")),
        json::parse(R"([{"id":"import-1","label":"Вывоз мусора","amount":2500,"enabled":true},)"
                    R"({"id":"import-2","label":"Скидка","amount":-700.25,"enabled":true},)"
                    R"({"id":"import-3","label":"","amount":100,"enabled":true}])"));
    // The list shows the same total for both.
    json list = call("list_estimates");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NEAR(list[0]["total"].get<double>(), list[1]["total"].get<double>(), 1e-6);

    // Without a markup row, extras or a delivery the footer has none of them.
    payload.footer.show_delivery = false;
    payload.footer.markup_formula = std::nullopt;
    payload.footer.extras_json = std::nullopt;
    ASSERT_TRUE(store_estimate(db(), payload));
    auto plain = exported_and_imported(created->estimate.id);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->footer.markup_formula, std::nullopt);
    EXPECT_EQ(plain->footer.extras_json, std::nullopt);
    EXPECT_FALSE(plain->footer.show_delivery);
}

// An extra whose label is the grand total's own word is an extra like any other: the rows after it
// stay in the footer.
TEST_F(XlsxImport, ExtraLabelledLikeTheGrandTotal) {
    auto created = insert_new_estimate(db(), "Дом");
    ASSERT_TRUE(created);
    SaveEstimatePayload payload =
        payload_with_lines(*created, {make_line("full", "Кладка", "м3", 2, 1500)});
    payload.footer.markup_formula = "works*0.1";
    payload.footer.extras_json =
        R"([{"label":"Общий итог","amount":100},{"label":"Вывоз","amount":50}])";
    payload.footer.advance = 10;
    payload.footer.show_advance = true;
    auto saved = store_estimate(db(), payload);
    ASSERT_TRUE(saved) << saved.error();

    auto imported = exported_and_imported(created->estimate.id);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->footer.markup_formula, "300");
    EXPECT_EQ(json::parse(imported->footer.extras_json.value_or("null")),
              json::parse(R"([{"id":"import-1","label":"Общий итог","amount":100,"enabled":true},)"
                          R"({"id":"import-2","label":"Вывоз","amount":50,"enabled":true}])"));
    EXPECT_EQ(compute_totals(imported->lines, imported->footer).remaining,
              compute_totals(saved->lines, saved->footer).remaining);
}

// A user's sheet without our footer block: each known label sets its field wherever it stands, a
// later one over an earlier; "Доставка" is the delivery as "Доставка материала" is.
TEST_F(XlsxImport, LabelsOfAUsersSheet) {
    EstimateData data = imported({
        {none, t("Баня")},
        {t("№"), t("Наименование"), t("Ед."), t("Кол-во"), t("Цена"), t("Сумма")},
        {n(1), t("Сруб"), t("компл"), n(1), n(300000), n(300000)},
        {none, none, none, none, t("Доставка"), n(900)},
        {none, none, none, none, t("Наценка"), t("1 500")},
        {none, none, none, none, t("Уборка"), n(2000)},
        {none, none, none, none, t("Доставка материала"), n(1200)},
    });
    EXPECT_EQ(data.footer.delivery, 1200);
    EXPECT_TRUE(data.footer.show_delivery);
    EXPECT_EQ(data.footer.markup_formula, "1500");
    EXPECT_EQ(data.footer.extras_json, std::nullopt);  // no block, so no extras
    EXPECT_FALSE(data.footer.show_materials);
}

// Numbers that a Russian spreadsheet keeps as text, "1 200" or "1 350,5" with a blank, a no-break
// or a narrow no-break space between the digit groups, are numbers of the line.
TEST_F(XlsxImport, NumbersWrittenWithDigitGroups) {
    EstimateData data = imported({
        {none, t("Дача")},
        {t("№"), t("Наименование"), t("Ед."), t("Кол-во"), t("Цена"), t("Сумма")},
        {n(1), t("Штукатурка стен"), t("м²"), t("42,5"), t("1 200"), f("=D3*E3", 51000)},
        {n(2), t("Стяжка пола"), t("м²"), n(30), t("1\u00a0350,50"), f("=D4*E4", 40515)},
        {n(3), t("Вывоз мусора"), none, none, none, t("12\u202f000")},
        {n(4), t("Песок"), t("т"), n(3), t("1 20"), none},
    });
    ASSERT_EQ(data.lines.size(), 4u);
    EXPECT_EQ(data.lines[0].quantity, 42.5);
    EXPECT_EQ(data.lines[0].unit_price, 1200);
    EXPECT_EQ(data.lines[1].unit_price, 1350.5);
    EXPECT_EQ(data.lines[2].fixed_total, 12000);
    EXPECT_EQ(data.lines[3].unit_price, std::nullopt);  // not a digit group: no number
    EXPECT_DOUBLE_EQ(compute_totals(data.lines, data.footer).total, 51000 + 40515 + 12000);
}

// The addition comes back whatever categories the names suggest: here the fixed line was stored
// as work, while its name alone reads as material.
TEST_F(XlsxImport, MaterialsAdditionSurvivesACategoryGuessedOtherwise) {
    ASSERT_NE(classify_catalog_category("Фикс"), "work");
    auto created = insert_new_estimate(db(), "Дом");
    ASSERT_TRUE(created);
    SaveEstimatePayload payload = payload_with_lines(
        *created, {make_line("fixed", "Фикс", std::nullopt, std::nullopt, std::nullopt, 900)});
    payload.footer.materials = 55;
    payload.footer.show_materials = true;
    ASSERT_TRUE(store_estimate(db(), payload));

    auto imported = exported_and_imported(created->estimate.id);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->footer.materials, 55);
    EXPECT_TRUE(imported->footer.show_materials);
    ASSERT_EQ(imported->lines.size(), 1u);
    EXPECT_EQ(imported->lines[0].fixed_total, 900);
}

// Whatever addition the materials had comes back to the kopek, a discount typed as a negative
// addition and a small one beside amounts in the billions included; an addition of 0 stays
// unshown however the lines' amounts round on the way.
TEST_F(XlsxImport, MaterialsAdditionComesBackToTheKopek) {
    auto created = insert_new_estimate(db(), "Дом");
    ASSERT_TRUE(created);
    const auto no = std::nullopt;
    const std::vector<EstimateLine> small = {
        make_line("full", "Кладка стен", "м3", 12.345, 1234.5678),
        make_line("full", "Кирпич", "шт", 1000, 18.505, no, "material")};
    const std::vector<EstimateLine> large = {
        make_line("full", "Кладка стен", "м3", 12.345, 1234.5678),
        make_line("full", "Бетон", "м3", 3, 1234567890.123, no, "material"),
        make_line("full", "Аренда крана", "смена", 0.7, 3333333333.33, no, "equipment"),
        make_line("fixed", "Скидка", no, no, no, -0.3)};
    struct Case {
        const char* label;
        const std::vector<EstimateLine>& lines;
        double addition;
        bool shown;
    };
    const Case cases[] = {
        {"discount", small, -1000.5, true},
        {"discount beside billions", large, -0.01, true},
        {"a rouble and a half beside billions", large, 1.5, true},
        {"a kopek beside billions", large, 0.01, true},
        {"none beside billions", large, 0, false},
        {"none", small, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SaveEstimatePayload payload = payload_with_lines(*created, c.lines);
        payload.footer.materials = c.addition;
        payload.footer.show_materials = true;
        auto saved = store_estimate(db(), payload);
        ASSERT_TRUE(saved) << saved.error();

        auto imported = exported_and_imported(created->estimate.id);
        ASSERT_TRUE(imported);
        // Within a hundredth of a kopek: 16 digits of a sum in the billions leave 6 decimals.
        EXPECT_NEAR(imported->footer.materials, c.addition, 1e-4);
        EXPECT_EQ(imported->footer.show_materials, c.shown);
        EXPECT_NEAR(compute_totals(imported->lines, imported->footer).total,
                    compute_totals(saved->lines, saved->footer).total, 1e-4);
    }
}

// A section comes back as a section, also one that kept a quantity and a price from the kind it
// had before: the sheet shows it as the editor does, a name without numbers, and the money of the
// estimate is what it was.
TEST_F(XlsxImport, SectionsComeBackAsHeadingsWithoutMoney) {
    auto created = insert_new_estimate(db(), "Дом");
    ASSERT_TRUE(created);
    SaveEstimatePayload payload = payload_with_lines(
        *created, {make_line("section", "Стены"), make_line("full", "Кладка", "м3", 2, 1500),
                   make_line("section", "Кровля", "м2", 5, 100),
                   make_line("full", "Кирпич", "шт", 100, 18.5, std::nullopt, "material")});
    auto saved = store_estimate(db(), payload);
    ASSERT_TRUE(saved) << saved.error();

    auto imported = exported_and_imported(created->estimate.id);
    ASSERT_TRUE(imported);
    ASSERT_EQ(imported->lines.size(), 4u);
    for (std::size_t k : {0u, 2u}) {
        EXPECT_EQ(imported->lines[k].line_type, "section") << k;
        EXPECT_EQ(imported->lines[k].name, saved->lines[k].name);
        EXPECT_EQ(line_amount(imported->lines[k]), 0);
    }
    EXPECT_EQ(imported->footer.materials, 0);
    EXPECT_FALSE(imported->footer.show_materials);
    EXPECT_EQ(compute_totals(imported->lines, imported->footer).total,
              compute_totals(saved->lines, saved->footer).total);
}

TEST_F(XlsxImport, EmptySheetAndUnreadableFiles) {
    EstimateData empty = imported({});
    EXPECT_EQ(empty.estimate.object_name, "Импортированная смета");
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.footer, EstimateFooter{empty.estimate.id});

    std::ofstream(dir / "text.xlsx") << "not a workbook";
    for (auto path : {dir / "missing.xlsx", dir / "text.xlsx"}) {
        json reply = call("import_estimate_xlsx", {{"path", path.string()}});
        EXPECT_TRUE(reply.contains("error")) << reply;
    }
    EXPECT_EQ(call("import_estimate_xlsx", {{"path", (dir / "missing.xlsx").string()}})["error"],
              "No such file or directory (os error 2)");
    // The system would read the file named by the text before the NUL.
    write_xlsx(dir / "in.xlsx", {{none, t("Другой файл")}});
    for (auto command : {"import_estimate_xlsx", "import_catalog_xlsx", "import_estimate_vrnx"})
        EXPECT_EQ(call(command, {{"path", (dir / "in.xlsx").string() + std::string(1, '\0') +
                                              ".csv"}})["error"],
                  "в пути к файлу есть нулевой символ")
            << command;
    EXPECT_EQ(count("estimates"), 1);
}

// The estimate, its lines and its footer are one transaction: a failure at the footer leaves
// no half estimate in the list.
TEST_F(XlsxImport, FailedEstimateImportLeavesNothing) {
    sql("CREATE TRIGGER no_footer BEFORE INSERT ON estimate_footers BEGIN SELECT RAISE(ABORT, "
        "'disk is full'); END");
    write_xlsx(dir / "in.xlsx", exported_sheet(0, true));
    json reply = call("import_estimate_xlsx", {{"path", (dir / "in.xlsx").string()}});
    EXPECT_EQ(reply["error"], "disk is full");
    EXPECT_EQ(count("estimates"), 0);
    EXPECT_EQ(count("estimate_lines"), 0);
}

TEST_F(XlsxImport, CatalogueHeaderLayoutDedupesAndUpdatesOnlyTitledColumns) {
    sql("INSERT INTO catalog_items (name, unit, default_price, line_type, category, sku, "
        "cost_price) VALUES "
        "('Кирпич', 'шт', 18, 'fixed', 'equipment', 'K-1', 12),"
        "('Цемент М500', 'мешок', 450, 'full', 'material', NULL, 300)");
    // Rows 1 and 2 share a sku (the later wins), rows 3 and 4 a name in two cases, row 5 has no
    // name; there is no unit, sku or cost column, so the stored values stay.
    json counts = import_catalog("a.csv",
                                 "Наименование;Цена;Артикул\n"
                                 "Кирпич красный;19;K-1\n"
                                 "Кирпич облицовочный;21,5; K-1 \n"
                                 "цемент м500;470;\n"
                                 "ЦЕМЕНТ М500;480;\n"
                                 ";5;\n"
                                 "Песок;900;\n");
    EXPECT_EQ(counts, json::array({3, 1}));
    EXPECT_EQ(catalogue(), (std::vector<std::string>{
                               "Кирпич облицовочный|шт|21.5|fixed|equipment|K-1|12.0",
                               "Песок|-|900.0|full|material|-|-",
                               "ЦЕМЕНТ М500|мешок|480.0|full|material|-|300.0",
                           }));

    // With a unit and a cost column, those are written.
    counts = import_catalog("b.CSV", "name,unit,cost\nПесок,м3,120\n");
    EXPECT_EQ(counts, json::array({1, 0}));
    EXPECT_EQ(catalogue()[1], "Песок|м3|900.0|full|material|-|120.0");
}

// An update writes what the file gives: a cell that is empty or that is no number keeps the
// stored value, and a type or category column that names one is taken.
TEST_F(XlsxImport, CatalogueUpdateKeepsWhatTheFileDoesNotGive) {
    struct Case {
        const char* row;
        const char* stored_after;
    };
    const Case cases[] = {
        {"Кирпич;;1 350;;;;", "Кирпич|шт|1350.0|fixed|equipment|K-1|900.0"},
        {"Кирпич;;1\u00a0350,50;;;;", "Кирпич|шт|1350.5|fixed|equipment|K-1|900.0"},
        {"Кирпич;;по запросу;;;;", "Кирпич|шт|1200.0|fixed|equipment|K-1|900.0"},
        {"кирпич; ; ; ; ; ; ", "кирпич|шт|1200.0|fixed|equipment|K-1|900.0"},
        {"Кирпич;м²;;Без цены;Материал;;", "Кирпич|м²|1200.0|quantity_only|material|K-1|900.0"},
        {"Кирпич;;;Полная;Работа;;", "Кирпич|шт|1200.0|full|work|K-1|900.0"},
        {"Кирпич;;;штучно;инструмент;K-2;800,5", "Кирпич|шт|1200.0|fixed|equipment|K-2|800.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        sql("DELETE FROM catalog_items");
        sql("INSERT INTO catalog_items (name, unit, default_price, line_type, category, sku, "
            "cost_price) VALUES ('Кирпич', 'шт', 1200, 'fixed', 'equipment', 'K-1', 900)");
        EXPECT_EQ(
            import_catalog("a.csv", std::string("Наименование;Ед. изм.;Цена, руб.;Тип;Категория;"
                                                "Артикул;Себестоимость\n") +
                                        c.row + "\n"),
            json::array({1, 0}));
        EXPECT_EQ(catalogue(), std::vector<std::string>{c.stored_after});
    }
}

// Our own estimate files on the catalogue page: the lines become items (a fixed sum with its
// amount, a quantity-only line without a price, also one that kept a price), the sections and the
// footer block do not.
TEST_F(XlsxImport, CatalogueReadsOurOwnEstimateFiles) {
    auto created = insert_new_estimate(db(), "Квартира");
    ASSERT_TRUE(created);
    const auto no = std::nullopt;
    SaveEstimatePayload payload = payload_with_lines(
        *created,
        {make_line("section", "Черновые работы"),
         make_line("full", "Штукатурка стен", "м²", 10, 450.5),
         make_line("fixed", "Вывоз мусора", no, no, no, 7000),
         make_line("quantity_only", "Гвозди", "кг", 2, 15, no, "material"),
         make_line("full", "Аренда крана", "смена", 1, 12000, no, "equipment"),
         make_line("full", "=1+2", "шт", 1, 3), make_line("full", "-Демонтаж", "@м2", 2, 100),
         make_line("full", "'+Вентиляция", "'шт", 1, 5)});
    payload.footer.delivery = 1500;
    payload.footer.show_delivery = true;
    payload.footer.advance = 5000;
    payload.footer.show_advance = true;
    payload.footer.markup_formula = "works*0.1";
    payload.footer.extras_json = R"([{"id":"a","label":"Уборка","amount":2000,"enabled":true}])";
    ASSERT_TRUE(store_estimate(db(), payload));

    for (const char* file : {"смета.csv", "смета.xlsx"}) {
        SCOPED_TRACE(file);
        sql("DELETE FROM catalog_items");
        const std::string path = (dir / file).string();
        const char* command = std::string_view(file).ends_with(".csv") ? "export_estimate_csv"
                                                                       : "export_estimate_xlsx";
        ASSERT_EQ(call(command, {{"id", created->estimate.id}, {"path", path}}), nullptr);
        EXPECT_EQ(call("import_catalog_xlsx", {{"path", path}}), json::array({7, 0}));
        // Texts a spreadsheet would take for formulas come back as they were stored.
        EXPECT_EQ(catalogue(), (std::vector<std::string>{
                                   "'+Вентиляция|'шт|5.0|full|material|-|-",
                                   "-Демонтаж|@м2|100.0|full|work|-|-",
                                   "=1+2|шт|3.0|full|material|-|-",
                                   "Аренда крана|смена|12000.0|full|equipment|-|-",
                                   "Вывоз мусора|-|7000.0|fixed|material|-|-",
                                   "Гвозди|кг|-|quantity_only|material|-|-",
                                   "Штукатурка стен|м²|450.5|full|work|-|-",
                               }));
    }
}

// The catalogue export's workbook reads back whole: items exported, deleted and imported again
// have their units, prices, types and categories (stored categories the names would not give).
TEST_F(XlsxImport, ExportedCatalogueReadsBackWhole) {
    sql("INSERT INTO catalog_items (name, unit, default_price, line_type, category) VALUES "
        "('Кирпич', 'шт', 18.5, 'full', 'work'),"
        "('Вывоз мусора', NULL, 7000, 'fixed', 'equipment'),"
        "('Экскаватор', 'смена', NULL, 'quantity_only', 'equipment'),"
        "('Монтаж розеток', 'шт', 350, 'full', 'material')");
    const std::vector<std::string> before = catalogue();
    const std::string path = (dir / "catalogue.xlsx").string();
    EXPECT_EQ(call("export_catalog_xlsx", {{"path", path}}), nullptr);
    sql("DELETE FROM catalog_items");
    EXPECT_EQ(call("import_catalog_xlsx", {{"path", path}}), json::array({4, 0}));
    EXPECT_EQ(catalogue(), before);
}

// Read back into the catalogue it came from, an exported catalogue updates its own items, also one
// whose name was typed with blanks around it (the file's names are trimmed): no second item
// without the sku and cost price that the file does not carry.
TEST_F(XlsxImport, ExportedCatalogueUpdatesItsOwnItems) {
    sql("INSERT INTO catalog_items (name, unit, default_price, line_type, category, sku, "
        "cost_price) VALUES ('Краска ', 'л', 450.5, 'full', 'material', 'K-1', 300.25),"
        "(' Кирпич', 'шт', 18.5, 'full', 'material', NULL, 12)");
    const std::string path = (dir / "catalogue.xlsx").string();
    EXPECT_EQ(call("export_catalog_xlsx", {{"path", path}}), nullptr);
    EXPECT_EQ(call("import_catalog_xlsx", {{"path", path}}), json::array({2, 0}));
    EXPECT_EQ(catalogue(), (std::vector<std::string>{"Кирпич|шт|18.5|full|material|-|12.0",
                                                     "Краска|л|450.5|full|material|K-1|300.25"}));
}

// A workbook writes "_xHHHH_" for characters XML cannot carry; texts that hold such a sequence as
// it stands come back as they were written, not as the character it names.
TEST_F(XlsxImport, TextsThatLookLikeEscapesComeBackAsWritten) {
    const std::vector<std::string> texts = {"Анкер _x0041_", "a_X004a__x00e9_b", "_x005F_",
                                            "_x41_ и _x00zz_"};
    auto created = insert_new_estimate(db(), "Дом _x0042_");
    ASSERT_TRUE(created);
    std::vector<EstimateLine> lines;
    for (const std::string& text : texts) lines.push_back(make_line("full", text, text, 1, 2));
    ASSERT_TRUE(store_estimate(db(), payload_with_lines(*created, lines)));
    auto imported = exported_and_imported(created->estimate.id);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->estimate.object_name, "Дом _x0042_");
    ASSERT_EQ(imported->lines.size(), texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        EXPECT_EQ(imported->lines[k].name, texts[k]);
        EXPECT_EQ(imported->lines[k].unit, texts[k]);
    }

    sql("INSERT INTO catalog_items (name, unit, line_type, category) VALUES "
        "('Плитка _x0410_', '_x0020_', 'full', 'material')");
    const std::vector<std::string> before = catalogue();
    const std::string path = (dir / "catalogue.xlsx").string();
    EXPECT_EQ(call("export_catalog_xlsx", {{"path", path}}), nullptr);
    sql("DELETE FROM catalog_items");
    EXPECT_EQ(call("import_catalog_xlsx", {{"path", path}}), json::array({1, 0}));
    EXPECT_EQ(catalogue(), before);
}

TEST_F(XlsxImport, CatalogueOtherLayoutsAddOnlyNewNames) {
    sql("INSERT INTO catalog_items (name, category) VALUES ('Кирпич', 'material')");
    write_xlsx(
        dir / "list.xlsx",
        {{t("КИРПИЧ")}, {t("Монтаж розеток")}, {t("монтаж РОЗЕТОК")}, {none}, {t("Щебень")}});
    json counts = call("import_catalog_xlsx", {{"path", (dir / "list.xlsx").string()}});
    EXPECT_EQ(counts, json::array({2, 0}));
    EXPECT_EQ(catalogue(), (std::vector<std::string>{"Кирпич|-|-|full|material|-|-",
                                                     "Монтаж розеток|-|-|full|work|-|-",
                                                     "Щебень|-|-|full|material|-|-"}));
}

TEST_F(XlsxImport, FailedCatalogueImportRollsBack) {
    sql("CREATE TRIGGER no_sand BEFORE INSERT ON catalog_items WHEN NEW.name = 'Песок' BEGIN "
        "SELECT RAISE(ABORT, 'disk is full'); END");
    json reply = import_catalog("a.csv", "Наименование\nКирпич\nПесок\n");
    EXPECT_EQ(reply["error"], "disk is full");
    EXPECT_EQ(count("catalog_items"), 0);
    EXPECT_TRUE(sqlite3_get_autocommit(db()));

    EXPECT_EQ(import_catalog("bad.csv", "Наименование\n\xff\n")["error"],
              std::string(csv_not_utf8_error));
}

// Tells when a file opened for reading is closed again.
class ReadWatch {
  public:
    explicit ReadWatch(const std::filesystem::path& file) : fd_(::inotify_init1(IN_CLOEXEC)) {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, file.c_str(), IN_CLOSE_NOWRITE) >= 0;
    }
    ~ReadWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return watching_; }
    // Whether the file was read and closed within `limit`.
    bool closed_within(std::chrono::milliseconds limit) {
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
    }

  private:
    int fd_;
    bool watching_ = false;
};

// The working folder changed for a scope.
struct WorkingFolder {
    explicit WorkingFolder(const std::filesystem::path& folder) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(saved); }
    std::filesystem::path saved = std::filesystem::current_path();
};

// A slow disk must not hold up the saves: these commands read and check their files before
// they take the database lock, so each file is read whole while another command holds it.
TEST_F(XlsxImport, FilesAreReadBeforeTheDatabaseLockIsTaken) {
    const auto workbook = dir / "in.xlsx";
    write_xlsx(workbook, exported_sheet(0, true));
    std::filesystem::create_directory(dir / "examples");
    write_xlsx(dir / "examples" / "list.xlsx", {{t("Кирпич")}, {t("Щебень")}});
    const WorkingFolder here(dir.path());  // where the standard catalogue's folder is looked for
    struct Case {
        const char* command;
        json args;
        std::filesystem::path file;
    };
    const Case cases[] = {
        {"import_estimate_xlsx", {{"path", workbook.string()}}, workbook},
        {"import_catalog_xlsx", {{"path", workbook.string()}}, workbook},
        {"merge_standard_catalog_cmd", json::object(), dir / "examples" / "list.xlsx"},
    };
    for (const Case& c : cases) {
        ReadWatch watch(c.file);
        ASSERT_TRUE(watch.watching()) << c.file;
        json reply;
        std::unique_lock held(state->db_mutex);
        std::thread command([&] { reply = call(c.command, c.args); });
        const bool read = watch.closed_within(std::chrono::seconds(10));
        held.unlock();
        command.join();
        EXPECT_TRUE(read) << c.command << " read its file only once it had the lock";
        EXPECT_FALSE(reply.contains("error")) << c.command << ": " << reply;
    }
}

// From the window an import runs on a thread of its own, so the page can show that it runs: the
// call returns at once and the reply comes through the main loop.
TEST_F(XlsxImport, WindowImportsRunOffTheMainThread) {
    write_xlsx(dir / "in.xlsx", exported_sheet(0, true));
    std::ofstream(dir / "items.csv", std::ios::binary) << "Наименование;Цена\nКирпич;1 200\n";
    struct Case {
        const char* command;
        std::filesystem::path file;
    };
    for (const Case& c : {Case{"import_estimate_xlsx", dir / "in.xlsx"},
                          Case{"import_catalog_xlsx", dir / "items.csv"}}) {
        SCOPED_TRACE(c.command);
        std::vector<CommandReply> replies;
        ASSERT_TRUE(dispatch_command_async(c.command, json{{"path", c.file.string()}}, host,
                                           [&](CommandReply reply) { replies.push_back(reply); }));
        EXPECT_TRUE(replies.empty()) << "answered on the main thread, which waited for it";
        ASSERT_TRUE(host.run_posted(std::chrono::seconds(10)));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(replies[0].ok) << replies[0].json;
    }
    EXPECT_EQ(count("estimates"), 1);
    EXPECT_EQ(catalogue(), std::vector<std::string>{"Кирпич|-|1200.0|full|material|-|-"});
}

TEST(CatalogDedupeKey, SkuFirstThenFullyLowerCasedName) {
    SeedItem item;
    item.name = "İ Ёлка";  // full lower-casing: İ becomes i and a combining dot
    EXPECT_EQ(catalog_dedupe_key(item), "name:i\u0307 ёлка");
    item.sku = "  ";
    EXPECT_EQ(catalog_dedupe_key(item), "name:i\u0307 ёлка");
    item.sku = " A-1\t";
    EXPECT_EQ(catalog_dedupe_key(item), "sku:A-1");
}

}  // namespace
}  // namespace vornex
