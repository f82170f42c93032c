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
    // The file's own type or category column gave them (else they are the defaults, the
    // category guessed from the name): an update of a stored item takes only what the file gives.
    bool line_type_given = false;
    bool category_given = false;

    bool operator==(const SeedItem&) const = default;
};

}  // namespace vornex
