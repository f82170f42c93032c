#include "files/export_text.h"

#include <charconv>
#include <cmath>

#include "model/unicode_text.h"

namespace vornex {

std::string number_text(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return {};
    if (*value == 0) return "0";
    // Fixed notation without a precision is the shortest text that reads back the same; the
    // smallest subnormal needs 324 fractional digits.
    char buffer[400];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed);
    return std::string(buffer, end);
}

std::optional<std::vector<nlohmann::json>> parse_extras_values(
    const std::optional<std::string>& extras_json) {
    nlohmann::json parsed =
        nlohmann::json::parse(extras_json ? *extras_json : std::string("[]"), nullptr, false);
    if (!parsed.is_array()) return std::nullopt;
    return parsed.get<std::vector<nlohmann::json>>();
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
