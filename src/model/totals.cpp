/*
 * Sums an estimate's lines by trimmed category, counting any unknown category as works. It then
 * adds the footer materials and delivery when they are shown, the enabled extras and a markup from
 * the footer's formula. The remaining amount subtracts the advance only when the advance is shown.
 */
#include "model/totals.h"

#include <cmath>
#include <map>
#include <string>

#include "model/formula.h"
#include "model/line_kinds.h"
#include "model/unicode_text.h"

namespace vornex {

namespace {

// A malformed list counts no extra row at all, not even the good ones.
double sum_extras(const std::optional<std::string>& extras_json) {
    // Absent or blank extras count as zero without being parsed.
    if (!extras_json || unicode_trim(*extras_json).empty()) return 0;
    auto rows = read_footer_extras_json(*extras_json);
    if (!rows) return 0;
    double sum = 0;
    for (const auto& row : *rows) {
        // Disabled rows, and amounts that are NaN or infinite, add nothing.
        if (row.enabled && std::isfinite(row.amount)) sum += row.amount;
    }
    return sum;
}

}  // namespace

double line_amount(const EstimateLine& line) {
    if (line.line_type == line_type::section || line.line_type == line_type::quantity_only)
        return 0;
    // A fixed line takes fixed_total whatever its quantity. Full lines and any unknown type
    // multiply quantity by unit price, and a missing factor gives 0: quantity 3 at 250 gives 750,
    // and no quantity gives 0.
    if (line.line_type == line_type::fixed) return line.fixed_total.value_or(0);
    return line.quantity.value_or(0) * line.unit_price.value_or(0);
}

EstimateTotals compute_totals(std::span<const EstimateLine> lines, const EstimateFooter& footer) {
    EstimateTotals t;
    for (const auto& line : lines) {
        const double amount = line_amount(line);
        const std::string_view category = unicode_trim(line.category);
        if (category == line_category::equipment) {
            t.equipment += amount;
        } else if (category == line_category::material) {
            t.materials += amount;
        } else {
            t.works += amount;
        }
    }
    if (footer.show_materials) t.materials += footer.materials;
    t.delivery = footer.show_delivery ? footer.delivery : 0;
    t.extras = sum_extras(footer.extras_json);

    if (footer.markup_formula) {
        const std::string_view formula = unicode_trim(*footer.markup_formula);
        if (!formula.empty()) {
            // The formula sees materials after the shown footer materials are added, and delivery
            // already zeroed when hidden. The advance, however, is passed unchanged even when it
            // is not shown.
            const std::map<std::string, double> variables{
                {"works", t.works},         {"materials", t.materials},  {"delivery", t.delivery},
                {"equipment", t.equipment}, {"advance", footer.advance}, {"extras", t.extras}};
            // A formula that fails counts as no markup; its error is not shown here.
            t.markup = evaluate_formula(formula, variables).value_or(0);
        }
    }

    t.total = t.works + t.materials;
    t.total += t.equipment;
    t.total += t.delivery;
    t.total += t.extras;
    t.total += t.markup;
    t.advance = footer.advance;
    // With a total of 1000 and an advance of 300, remaining is 700 when the advance is shown and
    // 1000 when it is hidden. The advance field reports 300 either way.
    t.remaining = footer.show_advance ? t.total - footer.advance : t.total;
    return t;
}

}  // namespace vornex
