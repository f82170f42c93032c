// The estimate as a semicolon-separated table for spreadsheet programs: UTF-8 with a byte order
// mark, line feeds between rows and none after the last.
#pragma once

#include <string>
#include <string_view>

#include "model/records.h"

namespace vornex {

// Quoted, with inner quotes doubled, when the text holds ";", a double quote or a line break.
std::string csv_field(std::string_view text);

std::string estimate_csv_text(const EstimateData& data);

}  // namespace vornex
