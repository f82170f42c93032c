// Estimates built in tests: lines of each kind and a footer, without a database.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/records.h"

namespace vornex {

inline EstimateLine make_line(std::string line_type, std::string name,
                              std::optional<std::string> unit = {},
                              std::optional<double> quantity = {},
                              std::optional<double> unit_price = {},
                              std::optional<double> fixed_total = {},
                              std::string category = "work") {
    EstimateLine line;
    line.line_type = std::move(line_type);
    line.name = std::move(name);
    line.unit = std::move(unit);
    line.quantity = quantity;
    line.unit_price = unit_price;
    line.fixed_total = fixed_total;
    line.category = std::move(category);
    return line;
}

inline EstimateData make_estimate(std::string object_name, std::vector<EstimateLine> lines,
                                  EstimateFooter footer = {}) {
    EstimateData data;
    data.estimate.id = 1;
    data.estimate.object_name = std::move(object_name);
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].sort_order = static_cast<std::int32_t>(i);
    data.lines = std::move(lines);
    data.footer = std::move(footer);
    return data;
}

}  // namespace vornex
