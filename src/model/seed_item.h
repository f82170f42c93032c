// Catalogue item candidates, as produced by the standard catalogue's line parser and by the
// catalogue file reader, before they reach the database.
#pragma once

#include <optional>
#include <string>

#include "model/line_kinds.h"

namespace vornex {

struct SeedItem {
    std::string name;  // trimmed, never empty
    std::optional<std::string> unit;
    std::string category{line_category::work};  // work, material or equipment
    std::string line_type{line_type::full};     // full, fixed or quantity_only
    std::optional<double> price;                // becomes the item's default_price
    std::optional<double> cost_price;
    std::optional<std::string> sku;

    bool operator==(const SeedItem&) const = default;
};

// Which of the optional columns a header row titled; an update of a stored item keeps the
// stored value of every column the file does not have.
struct TitledColumns {
    bool sku = false;
    bool unit = false;
    bool price = false;
    bool cost_price = false;

    bool operator==(const TitledColumns&) const = default;
};

}  // namespace vornex
