// What the estimate exports share: the numbers of the text exports and the footer's extras rows.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/records.h"

namespace vornex {

// The value rounded to 15 significant digits, then the shortest decimal text that reads back as
// that double: "." as the decimal point, no exponent, whole numbers without a fractional part.
// Absent or not finite gives the empty text, and negative zero is written "0".
std::string number_text(std::optional<double> value);

// The footer's extras list as JSON values of any kind; an absent text counts as "[]". Nothing
// when the text is not a JSON array.
std::optional<std::vector<nlohmann::json>> parse_extras_values(
    const std::optional<std::string>& extras_json);

struct ExtrasRow {
    std::string label;
    double amount = 0;

    bool operator==(const ExtrasRow&) const = default;
};

// One row per element whose `enabled` is not the boolean false, in list order; a malformed list
// gives none.
std::vector<ExtrasRow> extras_rows(const std::optional<std::string>& extras_json);

// The markup row is shown when the formula holds more than white space.
bool shows_markup(const EstimateFooter& footer);

}  // namespace vornex
