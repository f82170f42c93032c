#include "model/totals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vornex {
namespace {

EstimateLine make_line(std::string type, std::string category, std::optional<double> quantity,
                       std::optional<double> price, std::optional<double> fixed = std::nullopt) {
    EstimateLine l;
    l.line_type = std::move(type);
    l.category = std::move(category);
    l.quantity = quantity;
    l.unit_price = price;
    l.fixed_total = fixed;
    return l;
}

TEST(LineAmount, ByLineType) {
    struct Case {
        EstimateLine line;
        double amount;
    };
    for (const auto& [line, amount] : std::initializer_list<Case>{
             {make_line("full", "work", 3, 2.5), 7.5},
             {make_line("full", "work", std::nullopt, 2.5), 0},
             {make_line("full", "work", 3, std::nullopt), 0},
             {make_line("fixed", "work", 3, 2.5, 100), 100},
             {make_line("fixed", "work", 3, 2.5), 0},
             {make_line("Fixed", "work", 3, 2.5, 100), 7.5},
             {make_line("section", "work", 3, 2.5, 100), 0},
             {make_line("quantity_only", "work", 3, 2.5, 100), 0},
             {make_line("", "work", 2, 2), 4},
         }) {
        EXPECT_EQ(line_amount(line), amount) << line.line_type;
    }
}

EstimateFooter footer_of(double materials, double delivery, double advance, bool show_materials,
                         bool show_delivery, bool show_advance) {
    return EstimateFooter{1,
                          materials,
                          delivery,
                          advance,
                          show_materials,
                          show_delivery,
                          show_advance,
                          std::nullopt,
                          std::nullopt};
}

TEST(ComputeTotals, CategoriesAndFooterFlags) {
    const std::vector<EstimateLine> lines{
        make_line("full", "work", 10, 100),           // 1000 works
        make_line("full", " material\u00A0", 2, 50),  // 100 materials (trimmed)
        make_line("fixed", "equipment", 0, 0, 300),   // 300 equipment
        make_line("full", "Material", 1, 7),          // 7 works
        make_line("full", "materials", 1, 3),         // 3 works
        make_line("full", "", 1, 1),                  // 1 works
        make_line("section", "material", 5, 5),       // 0
    };
    auto shown = compute_totals(lines, footer_of(40, 60, 500, true, true, true));
    EXPECT_EQ(shown, (EstimateTotals{1011, 140, 300, 60, 0, 0, 1511, 500, 1011}));

    auto hidden = compute_totals(lines, footer_of(40, 60, 500, false, false, false));
    EXPECT_EQ(hidden, (EstimateTotals{1011, 100, 300, 0, 0, 0, 1411, 500, 1411}));

    EXPECT_EQ(compute_totals({}, EstimateFooter{}), EstimateTotals{});
}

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
    return compute_totals(std::vector<EstimateLine>{make_line("full", "work", 10, 100)}, f);
}

TEST(ComputeTotals, MarkupFormula) {
    for (const char* formula : {"works*0.1", "работы*0.1", "  Работы * 0.1  "}) {
        auto t = with_markup(formula);
        EXPECT_DOUBLE_EQ(t.markup, 100) << formula;
        EXPECT_DOUBLE_EQ(t.total, 1100) << formula;
    }
    for (const char* formula : {"", "   ", "works*", "works*0,1", "unknown*2", "РАБОТЫ"}) {
        auto t = with_markup(formula);
        EXPECT_EQ(t.markup, 0) << formula;
        EXPECT_EQ(t.total, 1000) << formula;
    }

    // The formula sees the footer values the totals use: materials only when shown, delivery 0
    // when hidden, the stored advance always, and the extras sum.
    EstimateFooter f = footer_of(40, 60, 500, false, false, false);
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
    EXPECT_EQ(t, (EstimateTotals{1000, 40, 0, 60, 25, 100, 1225, 500, 725}));
}

TEST(ComputeTotals, NonFiniteMarkupIsCarried) {
    EstimateFooter f = footer_of(0, 0, 100, false, false, true);
    auto t = with_markup("1/0", f);
    EXPECT_TRUE(std::isinf(t.markup));
    EXPECT_TRUE(std::isinf(t.total));
    EXPECT_TRUE(std::isinf(t.remaining));
    EXPECT_EQ(t.advance, 100);

    std::string out;
    write_estimate_summary_json(out, EstimateSummary{1, "x", "c", "u", t.total, "simple"});
    EXPECT_NE(out.find(R"("total":null)"), std::string::npos) << out;

    EXPECT_TRUE(std::isnan(with_markup("0/0").total));
}

}  // namespace
}  // namespace vornex
