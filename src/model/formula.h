// Markup formulas: small arithmetic expressions over an estimate's sums, written with Russian
// words or English variable names.
#pragma once

#include <array>
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace vornex {

struct FormulaAlias {
    std::string_view russian;
    std::string_view english;
};

// Russian words rewritten to English variable names, in this order, before parsing.
inline constexpr std::array<FormulaAlias, 14> formula_aliases{{
    {"работы", "works"},
    {"материалы", "materials"},
    {"доставка", "delivery"},
    {"техника", "equipment"},
    {"аванс", "advance"},
    {"доп", "extras"},
    {"потолок", "ceiling"},
    {"периметр", "perimeter"},
    {"опалубка", "formwork"},
    {"стены", "walls"},
    {"точки", "points"},
    {"кабель", "cable"},
    {"бетон", "concrete"},
    {"пол", "floor"},
}};

// The value of the formula (NaN and infinities included) or the evaluator's error text. The text
// is used as given; callers trim it. A variable named by a Russian alias word also sets its
// English twin.
std::expected<double, std::string> evaluate_formula(std::string_view text,
                                                    const std::map<std::string, double>& variables);

}  // namespace vornex
