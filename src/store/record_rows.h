// The records read from database rows: columns by position, in the records' field order.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "model/records.h"
#include "store/database.h"

namespace vornex {

// Columns 0-7 of the header query.
std::expected<Estimate, std::string> estimate_from_row(const Statement& row);
// Columns 0-15 of the line query.
std::expected<EstimateLine, std::string> line_from_row(const Statement& row);
// Columns 0-8 of the footer query.
std::expected<EstimateFooter, std::string> footer_from_row(const Statement& row);
// Steps a header query: the next header, none when the rows are done.
std::expected<std::optional<Estimate>, std::string> next_estimate_row(Statement& query);

}  // namespace vornex
