// Line formulas name other lines of their estimate by id ("line:<id>.qty", "line:<id>.price").
// When lines are stored under new ids (a copy, an import, an id already taken), the references
// are carried over to the new ids here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vornex {

// old line id -> new line id
using LineIdMap = std::map<std::int64_t, std::int64_t>;

// The formula with every reference to an id in `new_ids` renamed; everything else stays byte for
// byte. References to other ids stay too, or, when `others` is given, are all renamed to it.
std::string rewrite_line_references(std::string_view formula, const LineIdMap& new_ids,
                                    std::optional<std::int64_t> others = std::nullopt);

// No line ever has this id (ids are handed out from 1 up), so a reference to it reads 0.
inline constexpr std::int64_t no_line_id = 0;

// True when the formula names a value other than a line's ("стены * 1.05": a calculator value,
// or a name no calculator has, which reads 0): a name is a letter or "_" followed by letters,
// digits and "_", as the interface reads formulas; "line:<id>.qty|price" is a reference.
bool names_calculator_value(std::string_view formula);

}  // namespace vornex
