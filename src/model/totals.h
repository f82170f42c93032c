// The arithmetic of an estimate: one line's amount and the nine sums of the whole estimate.
// Both are pure and never fail.
#pragma once

#include <span>

#include "model/records.h"

namespace vornex {

struct EstimateTotals {
    double works = 0;
    double materials = 0;
    double equipment = 0;
    double delivery = 0;
    double extras = 0;
    double markup = 0;
    double total = 0;
    double advance = 0;
    double remaining = 0;

    bool operator==(const EstimateTotals&) const = default;
};

double line_amount(const EstimateLine& line);

// `lines` in the order they are given (callers pass `sort_order` order).
EstimateTotals compute_totals(std::span<const EstimateLine> lines, const EstimateFooter& footer);

}  // namespace vornex
