/*
 * Tests how estimate lines and the footer add up to totals. It covers per-line amounts by line
 * type, category sums under the footer's show flags, the all-or-nothing sum of extras read from
 * JSON, and a markup formula evaluated over the other totals. compute_totals takes the lines and
 * an EstimateFooter. The flags decide whether the footer's materials, delivery and advance enter
 * the total and the remaining sum.
 */
#include "model/totals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/estimate_fixtures.h"

namespace vornex {
namespace {

TEST(LineAmount, ByLineType) {
    struct Case {
        EstimateLine line;
        double amount;
    };
    // Type matching is exact. "Fixed" falls back to quantity times price (3×2.5=7.5), while
    // "fixed" takes the fifth argument and gives 0 without it. A missing quantity or price zeroes
    // a priced line, and an empty type prices like "full".
    for (const auto& [line, amount] : std::initializer_list<Case>{
             {amount_line("full", "work", 3, 2.5), 7.5},
             {amount_line("full", "work", std::nullopt, 2.5), 0},
             {amount_line("full", "work", 3, std::nullopt), 0},
             {amount_line("fixed", "work", 3, 2.5, 100), 100},
             {amount_line("fixed", "work", 3, 2.5), 0},
             {amount_line("Fixed", "work", 3, 2.5, 100), 7.5},
             {amount_line("section", "work", 3, 2.5, 100), 0},
             {amount_line("quantity_only", "work", 3, 2.5, 100), 0},
             {amount_line("", "work", 2, 2), 4},
         }) {
        EXPECT_EQ(line_amount(line), amount) << line.line_type;
    }
}

TEST(ComputeTotals, CategoriesAndFooterFlags) {
    const std::vector<EstimateLine> lines{
        amount_line("full", "work", 10, 100),           // 1000 works
        amount_line("full", " material\u00A0", 2, 50),  // 100 materials (trimmed)
        amount_line("fixed", "equipment", 0, 0, 300),   // 300 equipment
        amount_line("full", "Material", 1, 7),          // 7 works
        amount_line("full", "materials", 1, 3),         // 3 works
        amount_line("full", "", 1, 1),                  // 1 works
        amount_line("section", "material", 5, 5),       // 0
    };
    auto shown = compute_totals(lines, make_footer(40, 60, 500, {true, true, true}));
    // With every flag set, materials are 100+40=140, the total is 1011+140+300+60=1511, and the
    // advance of 500 leaves 1011.
    EXPECT_EQ(shown, (EstimateTotals{1011, 140, 300, 60, 0, 0, 1511, 500, 1011}));

    auto hidden = compute_totals(lines, make_footer(40, 60, 500));
    // With the flags off, the footer's materials and delivery drop out, giving 1011+100+300=1411.
    // The advance of 500 is still reported but not subtracted, so 1411 remains.
    EXPECT_EQ(hidden, (EstimateTotals{1011, 100, 300, 0, 0, 0, 1411, 500, 1411}));

    EXPECT_EQ(compute_totals({}, EstimateFooter{}), EstimateTotals{});
}

// Computes totals for an estimate with no lines, so only the parsed extras show. A null argument
// leaves the footer's default extras text in place.
double extras_of(const char* extras_json) {
    EstimateFooter f;
    if (extras_json) f.extras_json = extras_json;
    return compute_totals({}, f).extras;
}

TEST(ComputeTotals, ExtrasAllOrNothing) {
    struct Case {
        const char* json;
        double extras;
    };
    // An entry is an object with a numeric amount and an optional boolean enabled, or an [amount,
    // enabled] pair. Empty arrays add nothing, so 500−20 gives 480. Any malformed entry, duplicate
    // key, trailing text or non-array root makes the whole sum 0.
    for (
        const auto& c : std::initializer_list<Case>{
            {nullptr, 0},
            {"  \n ", 0},
            {"[]", 0},
            {R"([{"amount":5}])", 5},
            {R"([{"amount":5,"enabled":false}])", 0},
            {R"( [ [7, true] ] )", 7},
            {R"([{"id":"a","label":"Вывоз","amount":500,"enabled":true},{"amount":-20},[1,false],[]])",
             480},
            {R"([{"amount":5},{"amount":null}])", 0},
            {R"([{"amount":5},{"amount":"5"}])", 0},
            {R"([{"amount":5,"enabled":1}])", 0},
            {R"([{"amount":5,"amount":6}])", 0},
            {R"({"amount":5})", 0},
            {R"([{"amount":5}] x)", 0},
            {R"([{"amount":5})", 0},
            {R"([5])", 0},
        }) {
        EXPECT_EQ(extras_of(c.json), c.extras) << (c.json ? c.json : "none");
    }
}

EstimateTotals with_markup(const char* formula, EstimateFooter f = EstimateFooter{}) {
    f.markup_formula = formula;
    return compute_totals(std::vector<EstimateLine>{amount_line("full", "work", 10, 100)}, f);
}

TEST(ComputeTotals, MarkupFormula) {
    // Names may be English or Cyrillic with only the first letter capitalized. Spaces are free and
    // a decimal comma is read, so each formula gives 1000×0.1.
    for (const char* formula : {"works*0.1", "работы*0.1", "  Работы * 0.1  ", "работы * 0,1"}) {
        auto t = with_markup(formula);
        EXPECT_DOUBLE_EQ(t.markup, 100) << formula;
        EXPECT_DOUBLE_EQ(t.total, 1100) << formula;
    }
    // Empty, incomplete or unknown formulas, and an all-capitals name, give no markup.
    for (const char* formula : {"", "   ", "works*", "works*,1", "unknown*2", "РАБОТЫ"}) {
        auto t = with_markup(formula);
        EXPECT_EQ(t.markup, 0) << formula;
        EXPECT_EQ(t.total, 1000) << formula;
    }

    // The formula sees the footer values the totals use: materials only when shown, delivery 0
    // when hidden, the stored advance always, and the extras sum.
    EstimateFooter f = make_footer(40, 60, 500);
    f.extras_json = R"([{"amount":25}])";
    EXPECT_EQ(with_markup("materials", f).markup, 0);
    EXPECT_EQ(with_markup("delivery", f).markup, 0);
    EXPECT_EQ(with_markup("advance", f).markup, 500);
    EXPECT_EQ(with_markup("доп + equipment", f).markup, 25);
    f.show_materials = true;
    f.show_delivery = true;
    EXPECT_EQ(with_markup("materials + delivery", f).markup, 100);

    f.show_advance = true;
    auto t = with_markup("works/10", f);
    // The expected total is 1000+40+60+25+100=1225, and with the advance shown, 1225−500=725
    // remains.
    EXPECT_EQ(t, (EstimateTotals{1000, 40, 0, 60, 25, 100, 1225, 500, 725}));
}

TEST(ComputeTotals, NonFiniteMarkupIsCarried) {
    EstimateFooter f = make_footer(0, 0, 100, {.advance = true});
    // Division by zero yields infinity, which flows into the total and the remaining sum while the
    // advance stays 100.
    auto t = with_markup("1/0", f);
    EXPECT_TRUE(std::isinf(t.markup));
    EXPECT_TRUE(std::isinf(t.total));
    EXPECT_TRUE(std::isinf(t.remaining));
    EXPECT_EQ(t.advance, 100);

    std::string out;
    // A non-finite total is written as JSON null.
    write_estimate_summary_json(out, EstimateSummary{1, "x", "c", "u", t.total, "simple"});
    EXPECT_NE(out.find(R"("total":null)"), std::string::npos) << out;

    EXPECT_TRUE(std::isnan(with_markup("0/0").total));
}

}  // namespace
}  // namespace vornex
