// Line formulas name other lines of their estimate by id ("line:<id>.qty", "line:<id>.price").
// When lines are stored under new ids (a copy, an import, an id already taken), the references
// are carried over to the new ids here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vornex {

// old line id -> new line id
using LineIdMap = std::map<std::int64_t, std::int64_t>;

// The formula with every reference to an id in `new_ids` renamed; everything else, references
// to other ids included, stays byte for byte.
std::string rewrite_line_references(std::string_view formula, const LineIdMap& new_ids);

}  // namespace vornex
