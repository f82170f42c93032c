// Splits CSV text into records of fields: the double quote quotes a field, a doubled quote
// inside a quoted field stands for one quote, records end at CR, LF or CR LF, and blank
// lines are no records. Fields are neither trimmed nor checked against a header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornex {

using CsvRecord = std::vector<std::string>;

std::vector<CsvRecord> parse_csv_records(std::string_view text, char delimiter);

}  // namespace vornex
