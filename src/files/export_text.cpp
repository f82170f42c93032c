#include "files/export_text.h"

#include <charconv>
#include <cmath>

#include "model/json_reader.h"
#include "model/unicode_text.h"

namespace vornex {

std::string number_text(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return {};
    // Sums carry the noise of binary fractions ("23144.940000000002"); 15 significant digits
    // keep every number as typed and drop that noise, as the interface does for formulas.
    char digits[32];
    auto [digits_end, digits_error] =
        std::to_chars(digits, digits + sizeof digits, *value, std::chars_format::scientific, 14);
    double rounded = *value;
    if (digits_error == std::errc()) {
        double read = 0;
        // Out of range only past the largest double, which then stays as it is.
        if (std::from_chars(digits, digits_end, read).ec == std::errc()) rounded = read;
    }
    if (rounded == 0) return "0";
    // Fixed notation without a precision is the shortest text that reads back the same; the
    // smallest subnormal needs 324 fractional digits.
    char buffer[400];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed);
    return std::string(buffer, end);
}

std::optional<std::vector<nlohmann::json>> parse_extras_values(
    const std::optional<std::string>& extras_json) {
    if (!extras_json) return std::vector<nlohmann::json>{};
    // Nested past the limit the list counts as unreadable, as in the totals.
    std::optional<nlohmann::json> parsed = parse_json_limited(*extras_json);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<nlohmann::json> values;
    values.reserve(parsed->size());
    for (auto& value : *parsed) values.push_back(std::move(value));
    return values;
}

std::vector<ExtrasRow> extras_rows(const std::optional<std::string>& extras_json) {
    std::vector<ExtrasRow> rows;
    auto values = parse_extras_values(extras_json);
    if (!values) return rows;
    for (const auto& value : *values) {
        ExtrasRow row{"Доп. сумма", 0};
        if (value.is_object()) {
            if (auto enabled = value.find("enabled");
                enabled != value.end() && enabled->is_boolean() && !enabled->get<bool>())
                continue;
            if (auto label = value.find("label"); label != value.end() && label->is_string())
                row.label = label->get<std::string>();
            if (auto amount = value.find("amount"); amount != value.end() && amount->is_number())
                row.amount = amount->get<double>();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool shows_markup(const EstimateFooter& footer) {
    return footer.markup_formula && !unicode_trim(*footer.markup_formula).empty();
}

}  // namespace vornex
