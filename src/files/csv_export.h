// The estimate as a semicolon-separated table for spreadsheet programs: UTF-8 with a byte order
// mark, line feeds between rows and none after the last.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/records.h"

namespace vornex {

// A spreadsheet takes a field beginning with "=", "+", "-", "@", a tab or a carriage return for a
// formula; such a text, also after apostrophes of its own, is written after this apostrophe,
// which keeps it a text there.
inline constexpr char formula_guard = '\'';
bool needs_formula_guard(std::string_view text);

// Quoted, with inner quotes doubled, when the text holds ";", a double quote or a line break; a
// text that would start like a formula gets the formula guard first.
std::string csv_field(std::string_view text);

// A number as Russian spreadsheets read it: number_text with a decimal comma ("26,32"); a point
// would make "26.32" a text and "12.5" a date. The fields are separated by ";", so the comma
// needs no quoting.
std::string csv_number(std::optional<double> value);

std::string estimate_csv_text(const EstimateData& data);

}  // namespace vornex
