// Cell styles and number formats: which cells hold dates and elapsed times. Internal to the
// workbook reader.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "files/xlsx_package.h"
#include "files/xlsx_reader.h"

namespace vornex::xlsx {

// The number-format kind of each cell style (cellXfs entry), by style index.
std::expected<std::vector<NumberFormatKind>, std::string> read_style_kinds(const Archive& archive,
                                                                           const std::string& part);

}  // namespace vornex::xlsx
