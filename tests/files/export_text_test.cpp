#include "files/export_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "files/csv_export.h"
#include "model/unicode_text.h"
#include "support/estimate_fixtures.h"

namespace vornex {
namespace {

using nlohmann::json;

TEST(NumberText, ShortestFixedDecimal) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<std::optional<double>, std::string> cases[] = {
        {1500, "1500"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {-3.75, "-3.75"},
        {2.5e-7, "0.00000025"},
        {1e21, "1" + std::string(21, '0')},
        // Sums lose the noise of binary fractions: rounded to 15 significant digits first.
        {0.1 + 0.2, "0.3"},
        {23144.940000000002, "23144.94"},
        {5172.294000000001, "5172.294"},
        {42443.75474999999, "42443.75475"},
        {-1.1 * 3, "-3.3"},
        // Numbers as typed, up to 15 significant digits, stay as they are.
        {12.5, "12.5"},
        {0.123456789012345, "0.123456789012345"},
        {123456789012.345, "123456789012.345"},
        {999999999999999, "999999999999999"},
        {1e-10, "0.0000000001"},
        // Negative zero is written like zero; nothing and the non-finite values give no text.
        {-0.0, "0"},
        {std::nullopt, ""},
        {inf, ""},
        {-inf, ""},
        {std::nan(""), ""},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text);

    // The extremes are written without an exponent and read back within the 15 digits.
    for (double value : {std::numeric_limits<double>::denorm_min(),
                         std::numeric_limits<double>::max(), -std::numeric_limits<double>::min()}) {
        const std::string text = number_text(value);
        EXPECT_EQ(text.find('e'), std::string::npos);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_NEAR(back, value, std::fabs(value) * 1e-14) << text;
    }
}

TEST(ExtrasValues, OnlyAJsonArrayGivesValues) {
    EXPECT_EQ(parse_extras_values(std::nullopt), std::vector<json>{});
    EXPECT_EQ(parse_extras_values(" \n[1, \"a\", null] \t"), (std::vector<json>{1, "a", nullptr}));
    for (const char* bad : {"", "{}", "{\"label\":\"x\"}", "[1] [2]", "[1,", "not json", "3"})
        EXPECT_FALSE(parse_extras_values(std::string(bad))) << bad;
}

// Nested deeper than the totals read (128 levels), the list gives no rows, as any list that does
// not read; within the limit it reads. Copying 100,000 levels used to exhaust the stack.
TEST(ExtrasValues, DeepNestingGivesNoRows) {
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_FALSE(parse_extras_values(nested(100000)));
    EXPECT_FALSE(parse_extras_values(nested(129)));
    EXPECT_EQ(parse_extras_values(nested(128))->size(), 1u);
    EXPECT_EQ(extras_rows(nested(100000)), std::vector<ExtrasRow>{});
    EXPECT_EQ(extras_rows("[{\"label\":" + nested(200) + ",\"amount\":5}]"),
              std::vector<ExtrasRow>{});

    EstimateFooter footer;
    footer.extras_json = nested(100000);
    auto data = make_estimate("Дом", {make_line("full", "Штукатурка", "м2", 10, 450)}, footer);
    data.lines[0].format_json = "{\"font\":" + nested(100000) + "}";
    EXPECT_TRUE(estimate_csv_text(data).ends_with(";Общий итог;;;;4500"));
}

TEST(ExtrasRows, LabelsAmountsAndDisabledRows) {
    // Disabled only by the boolean false; a label must be text and an amount a number.
    const std::string extras = R"([{"label":"Вывоз","amount":1500,"enabled":false},
        {"amount":"12"},
        {"label":"Уборка","amount":250.5,"enabled":"no"},
        {"label":7,"amount":3,"enabled":true},
        42,
        {"label":"Целое","amount":18446744073709551615}])";
    EXPECT_EQ(extras_rows(extras), (std::vector<ExtrasRow>{{"Доп. сумма", 0},
                                                           {"Уборка", 250.5},
                                                           {"Доп. сумма", 3},
                                                           {"Доп. сумма", 0},
                                                           {"Целое", 18446744073709551615.0}}));
    EXPECT_EQ(extras_rows(std::string("{\"a\":1}")), std::vector<ExtrasRow>{});
    EXPECT_EQ(extras_rows(std::nullopt), std::vector<ExtrasRow>{});
}

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"Штукатурка", "Штукатурка"},
        {"", ""},
        {"a,b", "a,b"},
        {"a;b", "\"a;b\""},
        {"18\" труба", "\"18\"\" труба\""},
        {"две\nстроки", "\"две\nстроки\""},
        {"cr\r", "\"cr\r\""},
        // Bytes that are not UTF-8 (a restored database may hold them) are written as U+FFFD.
        {"Кирпич\xff", "Кирпич\uFFFD"},
        {"Ж\xd0", "Ж\uFFFD"},
        {"\xc0\xaf;x", "\"\uFFFD\uFFFD;x\""},
        // A spreadsheet takes a field beginning with "=", "+", "-", "@", a tab or a carriage
        // return for a formula: a name must never compute, so an apostrophe keeps it a text.
        {"=1+2", "'=1+2"},
        {"=HYPERLINK(\"http://x\";\"y\")", "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""},
        {"+7 (999)", "'+7 (999)"},
        {"-Демонтаж", "'-Демонтаж"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"'=1", "''=1"},
        {"'Дом", "'Дом"},
        {" =1", " =1"},
        {"1=1", "1=1"},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(csv_field(text), field) << text;
}

TEST(CsvExport, TextsThatAreNotUtf8BecomeReplacementCharacters) {
    auto data = make_estimate("Дом", {make_line("full", "Труба\xfe", "м\xe2\x82", 1, 2)});
    const std::string text = estimate_csv_text(data);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_NE(text.find("\n1;Труба\uFFFD;м\uFFFD;1;2;2\n"), std::string::npos) << text;
}

TEST(CsvExport, ExampleEstimateExactly) {
    auto data = make_estimate("Дом", {make_line("full", "Штукатурка", "м2", 10, 450)});
    EXPECT_EQ(estimate_csv_text(data),
              "\xEF\xBB\xBF№;Наименование;Ед.;Кол-во;Цена;Сумма\n"
              "1;Штукатурка;м2;10;450;4500\n"
              ";Работы;;;;4500\n;Материалы;;;;0\n;Техника;;;;0\n;Общий итог;;;;4500");
}

// Blank names are left out without using a number; quoting, absent fields and every line kind;
// the optional footer rows come after the grand total, which already holds them.
TEST(CsvExport, LinesKindsQuotingAndOptionalFooterRows) {
    EstimateFooter footer = make_footer(0, 300, 1000, {.delivery = true, .advance = true});
    footer.markup_formula = "работы*0.1";
    footer.extras_json =
        R"([{"label":"Вывоз; мусор","amount":200},{"label":"Нет","amount":5,"enabled":false}])";
    auto data = make_estimate(
        "Дом",
        {make_line("section", "Черновые работы", "м2", 1, 2), make_line("full", "   "),
         make_line("section", ""), make_line("full", "Труба 1\" \"ПНД\"; ф20", "м;п", 2.5, 100),
         make_line("full", "две\nстроки"),
         make_line("fixed", "Доставка леса", std::nullopt, std::nullopt, std::nullopt, 700,
                   "material"),
         make_line("quantity_only", "Точки", "шт", 4, 50),
         make_line("full", " Кран ", "смена", 1, 5000, std::nullopt, "equipment")},
        footer);
    EXPECT_EQ(estimate_csv_text(data),
              "\xEF\xBB\xBF№;Наименование;Ед.;Кол-во;Цена;Сумма\n"
              "1;Черновые работы;;;;\n"
              "2;\"Труба 1\"\" \"\"ПНД\"\"; ф20\";\"м;п\";2,5;100;250\n"
              "3;\"две\nстроки\";;;;0\n"
              "4;Доставка леса;;;;700\n"
              "5;Точки;шт;4;50;0\n"
              "6; Кран ;смена;1;5000;5000\n"
              ";Работы;;;;250\n;Материалы;;;;700\n;Техника;;;;5000\n;Общий итог;;;;6475\n"
              ";Доставка;;;;300\n;\"Вывоз; мусор\";;;;200\n;Наценка;;;;25");
}

// Numbers as a Russian spreadsheet reads them: a decimal comma, in the lines and the footer alike.
TEST(CsvExport, NumbersWithADecimalComma) {
    EstimateFooter footer = make_footer(0, 0.5, 0, {.delivery = true});
    auto data = make_estimate("Дом",
                              {make_line("full", "Кладка", "м3", 1.5, 26.32),
                               make_line("full", "Скидка", "шт", 1, -3.75)},
                              footer);
    EXPECT_EQ(estimate_csv_text(data),
              "\xEF\xBB\xBF№;Наименование;Ед.;Кол-во;Цена;Сумма\n"
              "1;Кладка;м3;1,5;26,32;39,48\n"
              "2;Скидка;шт;1;-3,75;-3,75\n"
              ";Работы;;;;35,73\n;Материалы;;;;0\n;Техника;;;;0\n;Общий итог;;;;36,23\n"
              ";Доставка;;;;0,5");
}

// Unnamed lines are not listed but still count in the sums.
TEST(CsvExport, NoNamedLinesGivesHeaderThenFooter) {
    auto data = make_estimate("", {make_line("full", "", "м2", 1, 1)});
    EXPECT_EQ(estimate_csv_text(data),
              "\xEF\xBB\xBF№;Наименование;Ед.;Кол-во;Цена;Сумма\n"
              ";Работы;;;;1\n;Материалы;;;;0\n;Техника;;;;0\n;Общий итог;;;;1");
}

}  // namespace
}  // namespace vornex
