/*
 * Non-template entry points that instantiate record_from_row for the three estimate records, plus
 * a stepper that turns a header query's next row into an Estimate, or into an empty optional once
 * rows run out.
 */
#include "store/record_rows.h"

namespace vornex {

std::expected<Estimate, std::string> estimate_from_row(const Statement& row) {
    return record_from_row<Estimate>(row);
}

std::expected<EstimateLine, std::string> line_from_row(const Statement& row) {
    return record_from_row<EstimateLine>(row);
}

std::expected<EstimateFooter, std::string> footer_from_row(const Statement& row) {
    return record_from_row<EstimateFooter>(row);
}

std::expected<std::optional<Estimate>, std::string> next_estimate_row(Statement& query) {
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<Estimate>();
    auto estimate = estimate_from_row(query);
    if (!estimate) return std::unexpected(estimate.error());
    return std::optional<Estimate>(std::move(*estimate));
}

}  // namespace vornex
