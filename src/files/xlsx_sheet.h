// Worksheet cells: a sheet part read into a Range, with the texts of the shared strings its
// cells name. Internal to the workbook reader.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "files/xlsx_package.h"
#include "files/xlsx_reader.h"

namespace vornex::xlsx {

// Reads the worksheet part `part` into the used rectangle of its cells. Shared-string cells take
// their texts from `shared_strings_part` (empty when the workbook has none); only the strings the
// cells name are kept.
std::expected<Range, std::string> read_sheet(const Archive& archive, const std::string& part,
                                             const std::string& shared_strings_part,
                                             const std::vector<NumberFormatKind>& style_kinds);

}  // namespace vornex::xlsx
