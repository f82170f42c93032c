// Worksheet cells: a sheet part read into a Range, with the shared strings its cells point to.
// Internal to the workbook reader.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "files/xlsx_package.h"
#include "files/xlsx_reader.h"

namespace vornex::xlsx {

// The texts of the shared-strings part, by index.
std::expected<std::vector<std::string>, std::string> read_shared_strings(const Archive& archive,
                                                                         const std::string& part);

// Reads the sheet part `part` (its bytes in `xml`) into the used rectangle of its cells.
std::expected<Range, std::string> read_sheet(
    std::string part, std::string xml, const std::vector<NumberFormatKind>& style_kinds,
    std::shared_ptr<const std::vector<std::string>> shared_strings);

}  // namespace vornex::xlsx
